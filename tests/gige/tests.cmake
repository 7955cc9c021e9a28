# GigE camera transport. Every program moves into a network namespace of its own before main
# (qv_gige_own_netns), where the simulated cameras live on loopback addresses or behind veth
# links into further namespaces.
qv_add_test(gige_socket_test SOURCES gige/SocketTest.cpp gige/SocketHelpersTest.cpp
  gige/TcpSocketTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim_gige)
qv_add_test(gige_channel_test SOURCES gige/GvcpChannelTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim_gige_imx290 LABELS concurrency)
# The same channel through a transport backend instead of its socket: no network at all.
qv_add_test(gige_transport_test SOURCES gige/GvcpTransportTest.cpp
  LIBS qvsdk_static qv_sim_gige_imx290)
qv_add_test(gige_camera_test SOURCES gige/GigeCameraTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim qv_sim_gige_imx290 LABELS concurrency)
qv_add_test(gige_discovery_test SOURCES gige/GigeDiscoveryTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim_gige_imx290 LABELS concurrency)
qv_add_test(gige_identity_test SOURCES gige/GigeIdentityTest.cpp LIBS qvsdk_static)
qv_add_test(gige_stream_test SOURCES gige/GigeStreamTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim qv_sim_gige_imx290 LABELS concurrency)
qv_add_test(gige_network_test SOURCES gige/GigeNetworkTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim_gige_imx290 LABELS concurrency)
qv_add_test(gige_settings_test SOURCES gige/GigeSettingsTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim_gige_imx290 LABELS concurrency)
qv_add_test(gige_gvsp_receiver_test SOURCES gige/GvspReceiverTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige LABELS concurrency)
qv_add_test(gige_gvsp_run_test SOURCES gige/GvspRunTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim qv_sim_gige LABELS concurrency)
qv_add_test(gige_gvsp_run_stepped_test SOURCES gige/GvspRunSteppedTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige)
qv_add_test(gige_gvsp_resend_test SOURCES gige/GvspResendTest.cpp LIBS qvsdk_static)
qv_add_test(gige_stream_frames_test SOURCES gige/GigeStreamFramesTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim_gige_imx290 LABELS concurrency)
qv_add_test(gige_stream_pause_test SOURCES gige/GigeStreamPauseTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige_imx290 LABELS concurrency)
# The receiver in a seeded random world of camera, network and host, checked after every turn.
qv_add_test(gige_gvsp_world_test SOURCES gige/GvspWorldTest.cpp gige/GvspWorld.cpp
  gige/GvspWorldChecks.cpp gige/GvspWirePort.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim qv_sim_gige)
# Streams of a camera and a network that the run's evidence of the camera's clock misjudged; runs
# across starts, block ids within a run, and the stop's read.
qv_add_test(gige_gvsp_run_faults_test SOURCES gige/GvspRunFaultsTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige)
# Streams of a camera and a network whose images' ids and copies the receiver once misjudged, and
# streams beyond the camera device's contract (a run before's datagrams after the start).
qv_add_test(gige_gvsp_run_review_test SOURCES gige/GvspRunReviewTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige)
# Streams of a camera whose clock is reset that the receiver once misjudged.
qv_add_test(gige_gvsp_run_clock_reset_test SOURCES gige/GvspRunClockResetTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige)
# Streams of a camera on the contract and a faulty network that the block-id rules still lose or
# miscount.
qv_add_test(gige_gvsp_run_edges_test SOURCES gige/GvspRunEdgesTest.cpp
  $<TARGET_OBJECTS:qv_gige_own_netns> LIBS qvsdk_static qv_sim qv_sim_gige)
