// "rulea.dat" and "rulep.dat": the rule lists as the program folder keeps them. Each file is a
// 16-byte header (magic, version 256, payload size, CRC-32 of the payload) and its payload.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/link/file_io.h"
#include "app/link/rule_lists.h"
#include "app/link/rule_upload.h"
#include "driver/logic/byte_io.h"

namespace kest {

inline constexpr char kAppRuleFileName[] = "rulea.dat";
inline constexpr char kPacketRuleFileName[] = "rulep.dat";
inline constexpr std::size_t kRuleFileHeaderSize = 16;

// `folder` + the file's name; `folder` is the program folder, with or without its "/".
std::string AppRuleFilePath(const std::string& folder);
std::string PacketRuleFilePath(const std::string& folder);

// Whole files, header included. Empty when the file cannot hold the rules: the sizes are
// 32-bit (a payload of at most 4 GiB - 1, pool room included), and texts are stored up to
// their NUL, so a path, name or description may hold none.
std::vector<std::byte> EncodeAppRuleFile(std::span<const AppRuleItem> rules);
// The payload groups the rules by protocol (IP, ICMP, IGMP, TCP, UDP), each group in list
// order; a rule of any other protocol is not stored (its record and pool room stay zero).
std::vector<std::byte> EncodePacketRuleFile(std::span<const PacketRuleItem> rules);

// The rules of a file, or nothing when anything in it is out of place: the header, a count
// or group offset that leads outside the payload, a record not in offset form, a text, path
// or list that leaves the pool, a text without its NUL. The CRC is not required. Packet rules
// come group by group, each as stored, whatever its protocol. Bytes after the payload are not
// read.
std::optional<std::vector<AppRuleItem>> DecodeAppRuleFile(pylo::ByteSpan file);
std::optional<std::vector<PacketRuleItem>> DecodePacketRuleFile(pylo::ByteSpan file);

// Append the file's rules to `list` and report true; a file that cannot be read or fails
// any check leaves the list as it was and reports false.
bool LoadAppRuleFile(const std::string& path, AppRuleList& list);
bool LoadPacketRuleFile(const std::string& path, PacketRuleList& list);

// Load, and upload the list when the load succeeded: the upload's result, or false.
bool LoadAndUploadAppRules(const std::string& path, AppRuleList& list, const UploadCall& upload);
bool LoadAndUploadPacketRules(const std::string& path, PacketRuleList& list,
                              const UploadCall& upload);

// Rewrite the list's file in `folder`, replacing the old one atomically (see
// WriteFileAtomically); an empty list is written too. False when the file was not replaced.
bool SaveAppRules(const std::string& folder, const AppRuleList& list,
                  const WriteCall& write = PosixWrite);
bool SavePacketRules(const std::string& folder, const PacketRuleList& list,
                     const WriteCall& write = PosixWrite);

}  // namespace kest
