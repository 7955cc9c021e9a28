# GigE camera transport, as two programs (the tests CI also runs under ThreadSanitizer, and the
# rest), each run in parts: one CTest entry per former program of its own, by filter. Every
# program moves into a network namespace of its own before main (qv_gige_own_netns), where the
# simulated cameras live on loopback addresses or behind veth links into further namespaces.
qv_add_test_program(gige_concurrency_tests
  SOURCES gige/GvcpChannelTest.cpp gige/GigeCameraTest.cpp gige/GigeDiscoveryTest.cpp
          gige/GigeStreamTest.cpp gige/GigeNetworkTest.cpp gige/GigeSettingsTest.cpp
          gige/GvspReceiverTest.cpp gige/GvspRunTest.cpp gige/GigeStreamFramesTest.cpp
          gige/GigeStreamPauseTest.cpp $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim qv_sim_gige qv_sim_gige_imx290
  LABELS concurrency)
qv_add_test_part(gige_channel_test PROGRAM gige_concurrency_tests
  FILTER GvcpChannel.*:GvcpChannelClosed.*)
qv_add_test_part(gige_camera_test PROGRAM gige_concurrency_tests
  FILTER GigeOpen.*:GigeAlive.*:GigeHeartbeat.*:GigeHeartbeatType200.*:GigeStreamHeartbeat.*)
qv_add_test_part(gige_discovery_test PROGRAM gige_concurrency_tests
  FILTER GigeDiscovery.*:GigeDiscoveryNoInterface.*)
qv_add_test_part(gige_stream_test PROGRAM gige_concurrency_tests
  FILTER GigeStream.*:GigeOpened.*)
qv_add_test_part(gige_network_test PROGRAM gige_concurrency_tests
  FILTER GigeNetwork.*:GigeForceIp.*)
qv_add_test_part(gige_settings_test PROGRAM gige_concurrency_tests
  FILTER GigeSettings.*:GigeIntSettings.*:GigeResendParam.*)
qv_add_test_part(gige_gvsp_receiver_test PROGRAM gige_concurrency_tests FILTER GvspReceiver.*)
qv_add_test_part(gige_gvsp_run_test PROGRAM gige_concurrency_tests
  FILTER GvspRun.*:GvspRunEveryFrame.*)
qv_add_test_part(gige_stream_frames_test PROGRAM gige_concurrency_tests
  FILTER */GigeStreamFrames.*)
qv_add_test_part(gige_stream_pause_test PROGRAM gige_concurrency_tests
  FILTER GigeStreamPause.*:*/GigeStreamPauseCut.*)

# The world, its checks and its port are also the GVSP fuzz target's: compiled on their own.
set_source_files_properties(gige/GvspWorld.cpp gige/GvspWorldChecks.cpp gige/GvspWirePort.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
qv_add_test_program(gige_tests
  SOURCES gige/SocketTest.cpp gige/SocketHelpersTest.cpp gige/TcpSocketTest.cpp
          gige/GvcpTransportTest.cpp gige/GigeIdentityTest.cpp gige/GvspRunSteppedTest.cpp
          gige/GvspResendTest.cpp gige/GvspWorldTest.cpp gige/GvspWorld.cpp
          gige/GvspWorldChecks.cpp gige/GvspWirePort.cpp gige/GvspRunFaultsTest.cpp
          gige/GvspRunReviewTest.cpp gige/GvspRunClockResetTest.cpp gige/GvspRunEdgesTest.cpp
          $<TARGET_OBJECTS:qv_gige_own_netns>
  LIBS qvsdk_static qv_sim qv_sim_gige qv_sim_gige_imx290)
qv_add_test_part(gige_socket_test PROGRAM gige_tests FILTER Socket.*:SocketHelpers.*:TcpSocket.*)
# The same channel through a transport backend instead of its socket: no network at all.
qv_add_test_part(gige_transport_test PROGRAM gige_tests FILTER GvcpTransport.*)
qv_add_test_part(gige_identity_test PROGRAM gige_tests FILTER GigeIdentity.*)
qv_add_test_part(gige_gvsp_run_stepped_test PROGRAM gige_tests FILTER GvspRunStepped.*)
qv_add_test_part(gige_gvsp_resend_test PROGRAM gige_tests FILTER GvspResend.*)
# The receiver in a seeded random world of camera, network and host, checked after every turn.
qv_add_test_part(gige_gvsp_world_test PROGRAM gige_tests FILTER GvspWorld.*:GvspWorldCase.*)
# Streams of a camera and a network that the run's evidence of the camera's clock misjudged; runs
# across starts, block ids within a run, and the stop's read.
qv_add_test_part(gige_gvsp_run_faults_test PROGRAM gige_tests FILTER GvspRunFaults.*)
# Streams of a camera and a network whose images' ids and copies the receiver once misjudged, and
# streams beyond the camera device's contract (a run before's datagrams after the start).
qv_add_test_part(gige_gvsp_run_review_test PROGRAM gige_tests
  FILTER GvspRunReview.*:GvspBeyondTheContract.*)
# Streams of a camera whose clock is reset that the receiver once misjudged.
qv_add_test_part(gige_gvsp_run_clock_reset_test PROGRAM gige_tests FILTER GvspRunClockReset.*)
# Streams of a camera on the contract and a faulty network that the block-id rules still lose or
# miscount.
qv_add_test_part(gige_gvsp_run_edges_test PROGRAM gige_tests FILTER GvspRunEdges.*)
