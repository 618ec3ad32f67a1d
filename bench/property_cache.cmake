velmora_add_benchmark(property_cache_bench ${CMAKE_CURRENT_SOURCE_DIR}/PropertyCacheBench.cpp
  DEPENDS velmora_transaction)
