// Writes the first-run "rulea.dat" and "rulep.dat" into the folder it is given, with the same
// writer the program saves its rules with.
#include <cstdio>

#include "app/link/rule_files.h"
#include "packaging/default_rules/default_rules.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_default_rules FOLDER\n");
    return 2;
  }
  kest::AppRuleList apps;
  kest::PacketRuleList packets;
  apps.AppendAll(kest::DefaultAppRules());
  packets.AppendAll(kest::DefaultPacketRules());
  if (!kest::SaveAppRules(argv[1], apps) || !kest::SavePacketRules(argv[1], packets)) {
    std::fprintf(stderr, "write_default_rules: cannot write the rule files into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
