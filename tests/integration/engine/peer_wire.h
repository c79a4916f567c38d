// The peer protocol's framing, for the test peers that speak it by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace swarm {

std::string Be32(std::uint32_t v);
std::uint32_t FromBe32(const char* p);
// A message: its length, its id, its body.
std::string Message(char id, const std::string& body);
// Sends all of `s`; false when the connection broke.
bool SendAll(int fd, const std::string& s);
// Reads exactly `n` bytes into `p`; false when the connection broke or timed out first.
bool ReadExactly(int fd, char* p, size_t n);

}  // namespace swarm
