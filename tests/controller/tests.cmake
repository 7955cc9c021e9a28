# Camera controller: opening and release, stream, frames, loss and reconnection; the settings,
# windows, trigger, parameters and display in one executable, what runs on several threads in
# another, which CI also runs under ThreadSanitizer.
add_library(qv_controller_fixture STATIC controller/ControllerFixture.cpp
  controller/SettingsCamera.cpp)
target_link_libraries(qv_controller_fixture PUBLIC qv_sim GTest::gtest)
qv_add_test(controller_test
  SOURCES controller/ControllerResolutionTest.cpp controller/ControllerWindowTest.cpp
          controller/ControllerTriggerTest.cpp controller/ControllerParametersTest.cpp
          controller/ControllerDisplayTest.cpp
  LIBS qv_controller_fixture)
qv_add_test(controller_concurrency_test
  SOURCES controller/ControllerInitTest.cpp controller/ControllerStreamTest.cpp
          controller/ControllerReconnectTest.cpp controller/ControllerSettingsTest.cpp
          controller/ControllerAeRefreshTest.cpp controller/ControllerLockTest.cpp
          controller/ControllerImageLockTest.cpp
  LIBS qv_controller_fixture LABELS concurrency)
