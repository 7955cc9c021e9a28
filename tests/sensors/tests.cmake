# Sensor drivers: the shared driver layer, the factory and the drivers, on the device test double
# with the virtual driver clock. One executable for them all, built as one (see qv_add_test); the
# long-exposure cycle's threads in one of their own, which CI also runs under ThreadSanitizer.
qv_add_test(sensor_test
  SOURCES sensors/SensorLayerTest.cpp sensors/SensorFactoryTest.cpp sensors/Imx290InitTest.cpp
          sensors/Imx290Test.cpp sensors/SensorDeviceTest.cpp sensors/SonyDriverTableTest.cpp
          sensors/SonyRollingTest.cpp sensors/SonyFrameCountTest.cpp
          sensors/AptinaMicronTableTest.cpp sensors/AptinaMicronTest.cpp
          sensors/ShutterDriverTableTest.cpp sensors/GlobalShutterTest.cpp sensors/OvDriverTest.cpp
          sensors/LongExposureTest.cpp sensors/MixedFamiliesTableTest.cpp sensors/SwirImxTest.cpp
          sensors/MixedFamiliesTest.cpp sensors/DriverFixture.cpp
  LIBS qv_sensor_sim)
qv_add_test(long_exposure_threads_test SOURCES sensors/LongExposureThreadsTest.cpp
  sensors/DriverFixture.cpp LIBS qv_sensor_sim LABELS concurrency)
