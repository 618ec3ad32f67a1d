velmora_add_benchmark(manifest_update_bench ${CMAKE_CURRENT_SOURCE_DIR}/ManifestUpdateBench.cpp
  DEPENDS velmora_transaction)
