velmora_add_benchmark(install_calculator_bench ${CMAKE_CURRENT_SOURCE_DIR}/InstallCalculatorBench.cpp
  DEPENDS velmora_states)
