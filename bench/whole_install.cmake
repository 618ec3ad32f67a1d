velmora_add_benchmark(whole_install_bench ${CMAKE_CURRENT_SOURCE_DIR}/WholeInstallBench.cpp
  DEPENDS velmora_main velmora_test_support_platform)
add_dependencies(whole_install_bench Velmora VelmoraTestActions actioncheck)
velmora_build_paths(whole_install_bench
  VELMORA_ENGINE_BINARY $<TARGET_FILE:Velmora>
  VELMORA_TEST_ACTIONS_LIBRARY $<TARGET_FILE:VelmoraTestActions>)
