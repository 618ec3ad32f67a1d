velmora_add_benchmark(feature_util_bench ${CMAKE_CURRENT_SOURCE_DIR}/FeatureUtilBench.cpp
  DEPENDS velmora_states)
