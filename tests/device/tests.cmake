# Device base, attachment, keep-alive service and the device test double.
qv_add_test(device_test SOURCES device/FakeDeviceTest.cpp device/AttachTest.cpp
  device/KeepAliveTest.cpp LIBS qv_sim LABELS concurrency)
qv_add_test(device_base_test SOURCES device/DeviceBaseTest.cpp LIBS qv_sim)
