// Finding one port that is free on every interface.

#include "dlbt_listen_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <vector>

namespace dlbt::internal {

namespace {

namespace asio = boost::asio;
using asio::ip::address;

// True when `port` binds for `Protocol` on `a`; a wildcard bind fails when any
// address of the host has the port in use. An address family the host lacks
// (IPv6 turned off) counts as free: libtorrent will not listen there either.
template <typename Protocol>
bool Binds(asio::io_context& ioc, const address& a, unsigned short port) {
  typename Protocol::socket s(ioc);
  boost::system::error_code ec;
  s.open(a.is_v4() ? Protocol::v4() : Protocol::v6(), ec);
  if (ec) return a.is_v6();
  if (a.is_v6()) s.set_option(asio::ip::v6_only(true), ec);
  s.bind(typename Protocol::endpoint(a, port), ec);
  return !ec;
}

bool FreeEverywhere(asio::io_context& ioc, const std::vector<address>& addresses, unsigned short port) {
  for (const address& a : addresses)
    if (!Binds<asio::ip::tcp>(ioc, a, port) || !Binds<asio::ip::udp>(ioc, a, port)) return false;
  return true;
}

}  // namespace

unsigned short FreePortOnEveryInterface(const std::string& listenAddress) {
  boost::system::error_code ec;
  const address first = asio::ip::make_address(listenAddress, ec);
  if (ec) return 0;
  std::vector<address> addresses{first};
  if (first.is_v4() && first.to_v4().is_unspecified()) addresses.push_back(asio::ip::address_v6::any());

  asio::io_context ioc;
  // The kernel's choice for TCP on the first address, then checked on the
  // others; a few tries, since another program may hold it on one of them.
  for (int attempt = 0; attempt < 32; ++attempt) {
    asio::ip::tcp::acceptor probe(ioc);
    probe.open(first.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
    if (ec) return 0;
    probe.bind(asio::ip::tcp::endpoint(first, 0), ec);
    if (ec) return 0;
    const unsigned short port = probe.local_endpoint(ec).port();
    probe.close(ec);
    if (port != 0 && FreeEverywhere(ioc, addresses, port)) return port;
  }
  return 0;
}

}  // namespace dlbt::internal
