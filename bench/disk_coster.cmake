velmora_add_benchmark(disk_coster_bench ${CMAKE_CURRENT_SOURCE_DIR}/DiskCosterBench.cpp
  DEPENDS velmora_states velmora_test_support)
