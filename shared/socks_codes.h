// The bytes of SOCKS 5 (RFC 1928), its user name/password login (RFC 1929)
// and SOCKS 4/4a, as both sides of a proxy-mode port speak them.
#pragma once

#include <cstddef>

const unsigned char Socks5Version = 0x05;
const unsigned char Socks4Version = 0x04;

// Methods of a SOCKS 5 greeting.
const unsigned char SocksNoAuthentication = 0x00;
const unsigned char SocksUserPassword = 0x02;
const unsigned char SocksNoMethod = 0xFF;

// The login's version and its statuses.
const unsigned char SocksLoginVersion = 0x01;
const unsigned char SocksLoginAccepted = 0x00;
const unsigned char SocksLoginWrong = 0x01;

const unsigned char SocksConnect = 0x01;

// Address types of a SOCKS 5 request and reply, and their sizes.
const unsigned char SocksIpv4 = 0x01;
const unsigned char SocksName = 0x03;
const unsigned char SocksIpv6 = 0x04;
const size_t Ipv4Bytes = 4;
const size_t Ipv6Bytes = 16;
const size_t PortBytes = 2;

// SOCKS 5 reply codes (RFC 1928, 6).
const unsigned char Socks5Succeeded = 0x00;
const unsigned char Socks5GeneralFailure = 0x01;
const unsigned char Socks5NotAllowed = 0x02;
const unsigned char Socks5HostUnreachable = 0x04;
const unsigned char Socks5ConnectionRefused = 0x05;
const unsigned char Socks5TtlExpired = 0x06;
const unsigned char Socks5CommandNotSupported = 0x07;
const unsigned char Socks5AddressNotSupported = 0x08;

// SOCKS 4 reply codes: granted, and rejected or failed.
const unsigned char Socks4Granted = 0x5A;
const unsigned char Socks4Rejected = 0x5B;

// Bytes of a SOCKS 5 method or login reply (version, method or status), and
// of a request's or reply's start before its address (version, command or
// code, reserved, address type).
const size_t SocksShortReply = 2;
const size_t Socks5AddressAt = 4;
