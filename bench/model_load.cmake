velmora_add_benchmark(model_load_bench ${CMAKE_CURRENT_SOURCE_DIR}/ModelLoadBench.cpp
  DEPENDS velmora_model velmora_test_support)
