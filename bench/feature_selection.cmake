velmora_add_benchmark(feature_selection_bench ${CMAKE_CURRENT_SOURCE_DIR}/FeatureSelectionBench.cpp
  DEPENDS velmora_states)
