# Core services: frame pool, timer.
qv_add_test(core_test SOURCES core/FrameBucketTest.cpp core/TimerMngTest.cpp LIBS qvsdk_static
  LABELS concurrency)
