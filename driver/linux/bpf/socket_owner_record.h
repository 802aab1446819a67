/* What the socket creation hook records of each socket it sees, keyed by the socket's cookie.
 * Shared by the hook (compiled for BPF) and the daemon, so both read one layout. */
#ifndef PYLO_SOCKET_OWNER_RECORD_H
#define PYLO_SOCKET_OWNER_RECORD_H

#include <linux/types.h>

struct socket_owner_record {
  __u64 created; /* boot clock, ns: when the socket was made */
  __u64 started; /* boot clock, ns: when its process started; 0 when it could not be read */
  __u32 tgid;    /* the process that made it */
  char comm[16]; /* that process's command name then (its main thread's) */
  __u32 reserved;
};

#define PYLO_SOCKET_OWNER_CAPACITY 65536

#endif
