# USB camera transport: vendor request wire format, frame header, simulated camera, FPGA images,
# and the USB camera device over the in-process link.
qv_add_test(usb_test
  SOURCES usb/UsbVendorRequestTest.cpp usb/SimUsbCameraTest.cpp usb/FpgaImagesTest.cpp
          usb/UsbFpgaConfigTest.cpp usb/UsbPllTest.cpp usb/UsbCameraTest.cpp
  LIBS qv_sim_usb qv_sim)
# The USB camera device's threads, and cooling of a USB camera through the controller's integer
# values.
qv_add_test(usb_camera_concurrency_test SOURCES usb/UsbCameraThreadsTest.cpp
  usb/UsbCoolingApiTest.cpp LIBS qv_sim_usb qv_sim LABELS concurrency)

# The simulated camera behind the real libusb, and the USB camera device, the frame receiver and
# discovery there, with the factory's event thread; the executable re-executes itself under the
# umockdev preload.
if(TARGET qv_sim_usb_umockdev)
  qv_add_test(usb_libusb_test
    SOURCES usb/SimUsbLibusbTest.cpp usb/LibUsbCameraTest.cpp usb/LibUsbFrameReceiverTest.cpp
            usb/LibUsbCameraFactoryTest.cpp $<TARGET_OBJECTS:qv_umockdev_preload>
    LIBS qv_sim_usb_umockdev qv_storage_image qv_sim ${CMAKE_DL_LIBS} LABELS concurrency)
endif()
