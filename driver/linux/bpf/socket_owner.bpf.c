/* Runs in the process that makes an IPv4 or IPv6 socket and records who that is, keyed by the
 * socket's cookie, which sock_diag reports too; the record goes when the socket is released.
 * The same moments, and each IPv4 TCP connect with the addresses its SYN will carry, are told
 * to the daemon through a ring it reads from memory. The daemon reads the map only for what the
 * ring could not hold. */
#include <linux/bpf.h>
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>

#include "driver/linux/bpf/socket_owner_record.h"

/* Only the fields read here; their places come from the running kernel's BTF at load. */
struct task_struct {
  struct task_struct *group_leader;
  __u64 start_boottime;
  char comm[16];
} __attribute__((preserve_access_index));

struct inode {
  unsigned long i_ino;
} __attribute__((preserve_access_index));

struct file {
  struct inode *f_inode;
} __attribute__((preserve_access_index));

struct socket {
  struct file *file;
} __attribute__((preserve_access_index));

typedef struct {
  __u32 val;
} pylo_kuid_t;

struct sock {
  struct socket *sk_socket;
  pylo_kuid_t sk_uid;
} __attribute__((preserve_access_index));

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, PYLO_SOCKET_OWNER_CAPACITY);
  __type(key, __u64);
  __type(value, struct socket_owner_record);
} socket_owners SEC(".maps");

struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, PYLO_SOCKET_EVENT_RING_BYTES);
} socket_events SEC(".maps");

/* How many events the full ring refused; the daemon maps it to see that it missed some. */
struct {
  __uint(type, BPF_MAP_TYPE_ARRAY);
  __uint(max_entries, 1);
  __uint(map_flags, BPF_F_MMAPABLE);
  __type(key, __u32);
  __type(value, __u64);
} socket_events_lost SEC(".maps");

static void tell(struct socket_event *event) {
  /* The daemon never sleeps on the ring; it looks whenever a packet needs it to. */
  if (bpf_ringbuf_output(&socket_events, event, sizeof *event, BPF_RB_NO_WAKEUP) == 0) return;
  __u32 first = 0;
  __u64 *lost = bpf_map_lookup_elem(&socket_events_lost, &first);
  if (lost) __sync_fetch_and_add(lost, 1);
}

SEC("cgroup/sock_create")
int record_socket_owner(struct bpf_sock *socket) {
  struct socket_event event = {};
  __u64 cookie = bpf_get_socket_cookie(socket);
  struct task_struct *task = (struct task_struct *)bpf_get_current_task();
  struct socket_owner_record *record = &event.owner;

  record->created = bpf_ktime_get_boot_ns();
  record->tgid = (__u32)(bpf_get_current_pid_tgid() >> 32);
  /* The process's name is its main thread's; the thread making the socket may have its own. */
  if (!task || BPF_CORE_READ_STR_INTO(&record->comm, task, group_leader, comm) <= 0)
    bpf_get_current_comm(record->comm, sizeof record->comm);
  if (task) record->started = BPF_CORE_READ(task, group_leader, start_boottime);
  bpf_map_update_elem(&socket_owners, &cookie, record, BPF_ANY);
  event.cookie = cookie;
  event.kind = PYLO_SOCKET_CREATED;
  tell(&event);
  return 1; /* never refuses a socket */
}

SEC("cgroup/sock_release")
int forget_socket_owner(struct bpf_sock *socket) {
  struct socket_event event = {};
  __u64 cookie = bpf_get_socket_cookie(socket);

  bpf_map_delete_elem(&socket_owners, &cookie);
  event.cookie = cookie;
  event.kind = PYLO_SOCKET_RELEASED;
  tell(&event);
  return 1;
}

SEC("sockops")
int announce_connect(struct bpf_sock_ops *ops) {
  if (ops->op != BPF_SOCK_OPS_TCP_CONNECT_CB || ops->family != 2 /* AF_INET */) return 1;
  struct bpf_sock *socket = ops->sk;
  if (!socket) return 1;
  /* The kernel's own view of the socket, which may be read through; a TCP socket's starts
   * with its struct sock. */
  struct sock *kernel = (struct sock *)bpf_skc_to_tcp_sock(socket);
  if (!kernel) return 1;
  struct socket_event event = {};
  /* A socket without a file is the kernel's own: sock_diag names it as it always did. */
  event.inode = (__u32)BPF_CORE_READ(kernel, sk_socket, file, f_inode, i_ino);
  if (event.inode == 0) return 1;
  event.uid = BPF_CORE_READ(kernel, sk_uid.val);
  event.cookie = bpf_get_socket_cookie(ops);
  event.kind = PYLO_SOCKET_CONNECTING;
  event.local_address = ops->local_ip4;
  event.remote_address = ops->remote_ip4;
  event.local_port = bpf_htons((__u16)ops->local_port);
  /* The context holds the remote port's network-order bytes in its upper half. */
  event.remote_port = (__u16)(ops->remote_port >> 16);
  tell(&event);
  return 1;
}

char LICENSE[] SEC("license") = "GPL";
