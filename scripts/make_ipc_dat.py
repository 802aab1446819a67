#!/usr/bin/env python3
"""Writes the IP location table "IPC.DAT" from public data that Debian ships:

- the country of each IPv4 range from geoip-database (/usr/share/GeoIP/GeoIP.dat), enumerated
  with libgeoip's range look-up (GeoIP_range_by_ip) through ctypes;
- each country's Chinese name from iso-codes: the ISO 3166-1 codes and English names in
  /usr/share/iso-codes/json/iso_3166-1.json, their zh_CN translation in
  /usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo;
- "本机" for 127/8, "局域网" for the private ranges and "保留地址" for the other special
  ranges, written last so that they win over whatever the country data says (the last
  containing entry wins).

The file is one zlib stream of: u32 entry count, u32 area size, then the entries (u32 low,
u32 high, u8 text length, the text in GBK), little-endian.

    make_ipc_dat.py OUTPUT [--geoip GeoIP.dat] [--iso-json ...] [--iso-mo ...]
"""
import argparse
import ctypes
import ctypes.util
import gettext
import ipaddress
import json
import os
import struct
import sys
import zlib

# Codes of the country data that are regions rather than countries.
REGIONS = {"EU": "欧洲", "AP": "亚太地区"}
LOOPBACK = [("127.0.0.0/8", "本机")]
PRIVATE = [("10.0.0.0/8", "局域网"), ("172.16.0.0/12", "局域网"), ("192.168.0.0/16", "局域网")]
RESERVED = [  # RFC 6890 and the multicast and future-use blocks
    "0.0.0.0/8", "100.64.0.0/10", "169.254.0.0/16", "192.0.0.0/24", "192.0.2.0/24",
    "192.88.99.0/24", "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4",
    "240.0.0.0/4"]


def chinese_names(iso_json, iso_mo):
    with open(iso_json, encoding="utf-8") as source:
        countries = json.load(source)["3166-1"]
    with open(iso_mo, "rb") as source:
        translation = gettext.GNUTranslations(source)
    names = {}
    for country in countries:
        # The short common name ("韩国") where there is one, else the name ("中国").
        for english in (country.get("common_name"), country["name"]):
            if english and translation.gettext(english) != english:
                names[country["alpha_2"]] = translation.gettext(english)
                break
    names.update(REGIONS)
    return names


def country_ranges(geoip_path):
    library = ctypes.CDLL(ctypes.util.find_library("GeoIP") or "libGeoIP.so.1")
    library.GeoIP_open.restype = ctypes.c_void_p
    library.GeoIP_open.argtypes = [ctypes.c_char_p, ctypes.c_int]
    library.GeoIP_delete.argtypes = [ctypes.c_void_p]
    library.GeoIP_range_by_ip.restype = ctypes.POINTER(ctypes.c_char_p)
    library.GeoIP_range_by_ip.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    library.GeoIP_range_by_ip_delete.argtypes = [ctypes.POINTER(ctypes.c_char_p)]
    library.GeoIP_country_code_by_ipnum.restype = ctypes.c_char_p
    library.GeoIP_country_code_by_ipnum.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    database = library.GeoIP_open(geoip_path.encode(), 1)  # GEOIP_MEMORY_CACHE
    if not database:
        sys.exit(f"make_ipc_dat: cannot open {geoip_path}")
    try:
        address = 0
        while address <= 0xFFFFFFFF:
            found = library.GeoIP_range_by_ip(database, str(ipaddress.IPv4Address(address)).encode())
            if not found:
                sys.exit(f"make_ipc_dat: no range for {ipaddress.IPv4Address(address)}")
            low = int(ipaddress.IPv4Address(found[0].decode()))
            high = int(ipaddress.IPv4Address(found[1].decode()))
            library.GeoIP_range_by_ip_delete(found)
            if high < address:
                sys.exit(f"make_ipc_dat: the range of {ipaddress.IPv4Address(address)} goes back")
            code = library.GeoIP_country_code_by_ipnum(database, address)
            yield max(low, address), high, code.decode() if code else ""
            address = high + 1
    finally:
        library.GeoIP_delete(database)


def entries(geoip_path, names):
    merged = []
    for low, high, code in country_ranges(geoip_path):
        text = names.get(code)
        if not text:
            continue  # unknown, or a code with no Chinese name: no entry, an empty location
        if merged and merged[-1][2] == text and merged[-1][1] + 1 == low:
            merged[-1] = (merged[-1][0], high, text)
        else:
            merged.append((low, high, text))
    for block, text in LOOPBACK + PRIVATE + [(block, "保留地址") for block in RESERVED]:
        network = ipaddress.IPv4Network(block)
        merged.append((int(network.network_address), int(network.broadcast_address), text))
    return merged


def table(rows):
    area = bytearray()
    for low, high, text in rows:
        encoded = text.encode("gbk")
        if len(encoded) > 255:
            sys.exit(f"make_ipc_dat: {text} is too long for an entry")
        area += struct.pack("<IIB", low, high, len(encoded)) + encoded
    return zlib.compress(struct.pack("<II", len(rows), len(area)) + bytes(area), 9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("output")
    parser.add_argument("--geoip", default="/usr/share/GeoIP/GeoIP.dat")
    parser.add_argument("--iso-json", default="/usr/share/iso-codes/json/iso_3166-1.json")
    parser.add_argument("--iso-mo", default="/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo")
    arguments = parser.parse_args()
    rows = entries(arguments.geoip, chinese_names(arguments.iso_json, arguments.iso_mo))
    temporary = arguments.output + ".new"
    with open(temporary, "wb") as made:
        made.write(table(rows))
    os.replace(temporary, arguments.output)
    print(f"make_ipc_dat: {len(rows)} ranges in {arguments.output}")


if __name__ == "__main__":
    main()
