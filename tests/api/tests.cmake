# The shared library as hosts see it: export table, symbol versions, public headers from C.
qv_add_test(api_export_test
  SOURCES api/ExportTableTest.cpp api/PublicHeaderTest.cpp api/PublicHeaderCheck.c
  LIBS QVCameraSDK::QVCameraSDK)
target_compile_definitions(api_export_test PRIVATE
  QVSDK_LIBRARY_PATH="$<TARGET_FILE:QVCameraSDK>"
  QVSDK_EXPORTS_LIST="${PROJECT_SOURCE_DIR}/sdk/exports.list")

# Bad input over every export on a simulated USB camera that streams throughout (the executable
# re-executes itself under the umockdev preload). Its calls wait on the emulated camera thousands
# of times, which on a loaded machine takes minutes: it runs in three parts, beside each other.
# The tests of one process share the camera's saved settings, and what the table before them left
# there decides whether the storage rows of the other exports take milliseconds or tens of seconds
# each: after the acquisition table, milliseconds in the plain build. Those two run as one part, in
# that order; the settings table runs alone, and the rest (new tests too) as the third.
if(TARGET qv_sim_usb_umockdev)
  qv_add_test_program(api_bad_input_tests
    SOURCES api/BadInputTest.cpp api/BadInputArgs.cpp api/BadInputRowsAcquisition.cpp
      api/BadInputRowsSettings.cpp api/BadInputRowsLines.cpp api/BadInputRowsOther.cpp
      $<TARGET_OBJECTS:qv_umockdev_preload>
    LIBS qv_sim_usb_imx290 ${CMAKE_DL_LIBS})
  target_include_directories(api_bad_input_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  qv_add_test_part(api_bad_input_settings_test PROGRAM api_bad_input_tests
    FILTER BadInput.SettingExports)
  qv_add_test_part(api_bad_input_acquisition_test PROGRAM api_bad_input_tests
    FILTER BadInput.AcquisitionExports:BadInput.OtherExports)
  qv_add_test_part(api_bad_input_test PROGRAM api_bad_input_tests
    FILTER "BadInput.*:BadInputTable.*-BadInput.SettingExports:BadInput.AcquisitionExports:\
BadInput.OtherExports")
endif()

# The same on one streaming handle from several threads at once.
if(TARGET qv_sim_usb_umockdev)
  qv_add_test(api_bad_input_concurrency_test
    SOURCES api/BadInputConcurrencyTest.cpp api/BadInputArgs.cpp
      $<TARGET_OBJECTS:qv_umockdev_preload>
    LIBS qv_sim_usb_imx290 ${CMAKE_DL_LIBS} LABELS concurrency)
  target_include_directories(api_bad_input_concurrency_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
endif()

# A host that loads the library with dlopen, starts its services and unloads it. The test itself
# does not link the library, so the unload is real.
qv_add_test(api_unload_test SOURCES api/UnloadTest.cpp LIBS ${CMAKE_DL_LIBS})
target_compile_definitions(api_unload_test PRIVATE QVSDK_LIBRARY_PATH="$<TARGET_FILE:QVCameraSDK>")
add_dependencies(api_unload_test QVCameraSDK)
