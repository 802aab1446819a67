/* Runs in the process that makes an IPv4 or IPv6 socket and records who that is, keyed by the
 * socket's cookie, which sock_diag reports too; the record goes when the socket is released.
 * The daemon reads the map instead of searching every process's descriptors. */
#include <linux/bpf.h>
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "driver/linux/bpf/socket_owner_record.h"

/* Only the fields read here; their places come from the running kernel's BTF at load. */
struct task_struct {
  struct task_struct *group_leader;
  __u64 start_boottime;
  char comm[16];
} __attribute__((preserve_access_index));

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, PYLO_SOCKET_OWNER_CAPACITY);
  __type(key, __u64);
  __type(value, struct socket_owner_record);
} socket_owners SEC(".maps");

SEC("cgroup/sock_create")
int record_socket_owner(struct bpf_sock *socket) {
  struct socket_owner_record record = {};
  __u64 cookie = bpf_get_socket_cookie(socket);
  struct task_struct *task = (struct task_struct *)bpf_get_current_task();

  record.created = bpf_ktime_get_boot_ns();
  record.tgid = (__u32)(bpf_get_current_pid_tgid() >> 32);
  /* The process's name is its main thread's; the thread making the socket may have its own. */
  if (!task || BPF_CORE_READ_STR_INTO(&record.comm, task, group_leader, comm) <= 0)
    bpf_get_current_comm(record.comm, sizeof record.comm);
  if (task) record.started = BPF_CORE_READ(task, group_leader, start_boottime);
  bpf_map_update_elem(&socket_owners, &cookie, &record, BPF_ANY);
  return 1; /* never refuses a socket */
}

SEC("cgroup/sock_release")
int forget_socket_owner(struct bpf_sock *socket) {
  __u64 cookie = bpf_get_socket_cookie(socket);

  bpf_map_delete_elem(&socket_owners, &cookie);
  return 1;
}

char LICENSE[] SEC("license") = "GPL";
