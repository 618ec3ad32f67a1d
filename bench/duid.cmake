velmora_add_benchmark(duid_bench ${CMAKE_CURRENT_SOURCE_DIR}/DUIDBench.cpp DEPENDS velmora_setuplib)
