// CManagerProcess: the process the camera manager belongs to. The manager is made once and lives,
// with its threads (USB events, GigE discovery, timers, keep-alive), for the rest of that process.
// fork() copies the manager into the child without any of those threads and with whatever lock
// one of them held at that moment: libusb's event lock, which the event thread holds while it
// waits for events, the device list, the manager's own mutex. A child that used the copy would
// wait for ever on a lock nobody releases, or for an answer no thread gives.
//
// The mark lives here, in the library that owns the threads and stays loaded under them: a host
// library that is unloaded and loaded again (libTarnlex) cannot lose it. The exports that need
// the manager or a camera it opened ask Elsewhere() first and refuse at once in another process.
#pragma once

class CManagerProcess {
  public:
    // The calling process is the manager's from now on: called before the manager is made, so
    // that a child forked while it is being made, with the manager's creation lock held, is
    // already another process. Later calls change nothing.
    static void Record();
    // True in a process other than the manager's: a child that fork() made of it, or one made
    // without fork() (which runs no fork handler) under another process ID. False in the
    // manager's process and where no manager was made (such a process may make its own); false
    // too in a child made without fork() under the manager's process ID, which a process that is
    // the first of its PID namespace (ID 1) and a child it made into a namespace of its own share.
    static bool Elsewhere();
};
