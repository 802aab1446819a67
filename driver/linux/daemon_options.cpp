/*
 * Turns the daemon's argument list into DaemonOptions, starting from the struct's defaults and
 * overriding one field per option met. The numeric options go through NumberUpTo and the word
 * options must match their allowed words exactly. At the first bad argument, parsing stops, the
 * reason goes into `error` and nothing is returned.
 */
#include "driver/linux/daemon_options.h"

#include <charconv>

namespace pylo {
namespace {

// The whole of `text` as a decimal number no greater than `most`.
std::optional<unsigned> NumberUpTo(const std::string& text, unsigned most) {
  // from_chars skips no leading whitespace and takes no sign for an unsigned type, so the text
  // must be all digits.
  unsigned number = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  // For example, "70000" with most 65535 fails the bound, "12x" stops short of the end, and "" or
  // an overflowing number sets `failure`.
  if (failure != std::errc() || end != text.data() + text.size() || number > most)
    return std::nullopt;
  return number;
}

}  // namespace

std::optional<DaemonOptions> ParseDaemonOptions(const std::vector<std::string>& arguments,
                                                std::string& error) {
  DaemonOptions options;
  // Every name except the help flags takes the next argument as its value, so `i` moves by two for
  // those names.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // Help is only recorded; parsing goes on, so a later bad argument still fails the whole call.
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    // A last argument with nothing after it: "--queue" gets "--queue needs a value", while "foo"
    // gets "unknown argument foo".
    if (i + 1 >= arguments.size()) {
      error = name.starts_with("--") ? name + " needs a value" : "unknown argument " + name;
      return std::nullopt;
    }
    // The value is taken as it stands, so "--socket --help" sets the socket path to "--help"
    // rather than asking for help.
    const std::string& value = arguments[++i];
    if (name == "--socket") {
      options.socketPath = value;
    } else if (name == "--group") {
      options.group = value;
    } else if (name == "--queue") {
      const auto number = NumberUpTo(value, 65535);
      if (!number) {
        error = "--queue takes a number from 0 to 65535";
        return std::nullopt;
      }
      // The bound of 65535 checked just above keeps this narrowing lossless.
      options.queueNumber = static_cast<std::uint16_t>(*number);
    } else if (name == "--iptables") {
      options.iptables = value;
    } else if (name == "--ip6tables") {
      options.ip6tables = value;
    } else if (name == "--owners") {
      // Only these exact lowercase words are accepted; "Hook" fails.
      if (value != "hook" && value != "scan") {
        error = "--owners takes hook or scan";
        return std::nullopt;
      }
      options.ownerHook = value == "hook";
    } else if (name == "--queue-full") {
      if (value != "pass" && value != "drop") {
        error = "--queue-full takes pass or drop";
        return std::nullopt;
      }
      options.dropWhenFull = value == "drop";
    } else if (name == "--queue-spin") {
      const auto microseconds = NumberUpTo(value, 1000);
      if (!microseconds) {
        error = "--queue-spin takes microseconds from 0 to 1000";
        return std::nullopt;
      }
      options.queueSpinMicroseconds = *microseconds;
    } else {
      // Reached only with a value present, so "foo bar" is reported here as an unknown option foo.
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  // A repeated option keeps its last value: "--queue 1 --queue 2" gives 2.
  return options;
}

std::string DaemonUsage() {
  return "Usage: pylo [options]\n"
         "The firewall daemon: judges this machine's IPv4 packets and programs' network\n"
         "requests by the rules the desktop program uploads. Runs as root.\n"
         "\n"
         "  --socket PATH      control socket (default /run/pylo_slot)\n"
         "  --group NAME       group whose members may use the control socket besides root\n"
         "                     (default pylo; without that group only root may)\n"
         "  --queue N          netfilter queue number (default 4242)\n"
         "  --iptables PATH    iptables command (default iptables)\n"
         "  --ip6tables PATH   ip6tables command; empty leaves IPv6 unqueued (default ip6tables)\n"
         "  --owners HOW       how a socket's owner is found: hook (a BPF socket creation\n"
         "                     hook, falling back to scan where it cannot load) or scan\n"
         "                     (search every process's descriptors) (default hook)\n"
         "  --queue-full WHAT  packets that arrive while the queue is full: pass (unseen,\n"
         "                     counted) or drop (default pass)\n"
         "  --queue-spin US    while packets come close together, look this many\n"
         "                     microseconds for the next one before sleeping (a wake-up\n"
         "                     costs the sender more); 0 always sleeps (default 20)\n"
         "  --help             this text\n"
         "\n"
         "SIGTERM or SIGINT stops it: its packet hook is removed and the machine's traffic\n"
         "flows unfiltered.\n";
}

}  // namespace pylo
