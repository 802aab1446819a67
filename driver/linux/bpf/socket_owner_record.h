/* What the socket hooks record and tell the daemon. Shared by the hooks (compiled for BPF) and
 * the daemon, so both read one layout. */
#ifndef PYLO_SOCKET_OWNER_RECORD_H
#define PYLO_SOCKET_OWNER_RECORD_H

#include <linux/types.h>

/* Who made a socket, kept in a map by the socket's cookie while the socket lives. */
struct socket_owner_record {
  __u64 created; /* boot clock, ns: when the socket was made */
  __u64 started; /* boot clock, ns: when its process started; 0 when it could not be read */
  __u32 tgid;    /* the process that made it */
  char comm[16]; /* that process's command name then (its main thread's) */
  __u32 reserved;
};

#define PYLO_SOCKET_OWNER_CAPACITY 65536

/* The kinds of socket_event, in the order a socket meets them. */
#define PYLO_SOCKET_CREATED 1    /* `owner` says who made it */
#define PYLO_SOCKET_CONNECTING 2 /* an IPv4 TCP connect, just before its SYN is sent */
#define PYLO_SOCKET_RELEASED 3   /* its program closed it */

/* What the hooks tell the daemon as it happens, through a ring the daemon reads from memory:
 * no system call stands between a SYN and what it needs to know. */
struct socket_event {
  __u64 cookie;
  __u32 kind;
  __u32 inode;          /* CONNECTING: the socket's inode, as sock_diag reports it */
  __u32 uid;            /* CONNECTING: the user that made the socket */
  __u32 local_address;  /* CONNECTING: addresses and ports as they stand in packets */
  __u32 remote_address;
  __u16 local_port;
  __u16 remote_port;
  struct socket_owner_record owner; /* CREATED */
};

#define PYLO_SOCKET_EVENT_RING_BYTES (4 * 1024 * 1024)

#endif
