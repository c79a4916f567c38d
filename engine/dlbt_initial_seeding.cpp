// Initial seeding: the policy (dlbt_seeding_policy.h) on libtorrent's events,
// its suggestions and refusals on the wire.

#include "dlbt_initial_seeding.h"
#include "dlbt_log.h"
#include "dlbt_seeding_policy.h"

#include <libtorrent/bitfield.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/socket.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dlbt::internal {

namespace {

// Messages of the fast extension (BEP 6), and its bit in the handshake.
constexpr char kSuggestPiece = 13;
constexpr char kRejectRequest = 16;
// The handshake's reserved field is eight bytes long, so index 7 is its last byte.
constexpr int kFastReservedByte = 7;
constexpr char kFastReservedBit = 0x04;

// Sends the most significant byte first whatever the host's byte order: 258 becomes the bytes 0,
// 0, 1, 2.
void AppendBe32(std::string& m, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) m += static_cast<char>((v >> s) & 0xFF);
}

// A message of the peer protocol: length, id, then the fields as 32-bit big-endian numbers.
std::string Message(char id, std::initializer_list<std::uint32_t> fields) {
  std::string m;
  // The length counts the id byte and the fields but not its own four bytes: 5 for a suggestion
  // (one field), 13 for a refusal (three fields).
  AppendBe32(m, 1 + 4 * static_cast<std::uint32_t>(fields.size()));
  m += id;
  for (std::uint32_t v : fields) AppendBe32(m, v);
  return m;
}

const char* VerdictName(SeedingPolicy::Verdict v) {
  switch (v) {
    case SeedingPolicy::Verdict::kServe: return "serve";
    case SeedingPolicy::Verdict::kServeHeld: return "serve-held";
    case SeedingPolicy::Verdict::kRefuse: return "refuse";
    case SeedingPolicy::Verdict::kDefer: return "defer";
    case SeedingPolicy::Verdict::kPass: break;
  }
  return "pass";
}

}  // namespace

// The policy of one torrent, shared by its connections. Runs on libtorrent's
// network thread only, the two switches excepted.
struct SeedingSwarm {
  // The last piece may be shorter than the others, so its size is passed on its own; a torrent
  // without pieces has no last piece to ask about and passes 0.
  explicit SeedingSwarm(const lt::torrent_info& t)
      : policy(t.num_pieces(), t.piece_length(), t.num_pieces() > 0 ? t.piece_size(t.last_piece()) : 0,
               [] { return SeedingPolicy::Clock::now(); }, std::random_device{}()) {}
  SeedingPolicy policy;
  // Atomic because Set may write it from another thread while the network thread reads it in
  // Trace.
  std::atomic<bool> traced{false};
};

// One connection: its events into the policy, the policy's answers onto the wire.
class SeedingPeer final : public lt::peer_plugin {
 public:
  SeedingPeer(std::shared_ptr<SeedingSwarm> s, lt::peer_connection_handle h)
      : swarm_(std::move(s)), conn_(std::move(h)), id_(swarm_->policy.Join()) {}
  // Leave also runs from on_disconnect, so the policy gets it twice for the same id when a
  // connection closes before its plugin is destroyed.
  ~SeedingPeer() override { swarm_->policy.Leave(id_); }

  bool on_handshake(lt::span<char const> reserved) override {
    // The size test comes first, so a shorter span counts as a peer without the extension instead
    // of being read past its end.
    policy().Handshake(id_, reserved.size() > kFastReservedByte && (reserved[kFastReservedByte] & kFastReservedBit));
    // Returning false would make libtorrent drop this plugin from the connection; peers without
    // the extension keep it too, as their pieces and requests still go to the policy.
    return true;
  }
  bool on_bitfield(lt::bitfield const& bits) override {
    // The smaller of the two sizes bounds the copy: bits beyond the torrent's pieces are ignored,
    // and no bit the peer's field lacks is read.
    std::vector<bool> holds(static_cast<size_t>(std::min(bits.size(), policy().pieces())));
    for (size_t i = 0; i < holds.size(); ++i) holds[i] = bits.get_bit(static_cast<int>(i));
    Trace("holds", static_cast<int>(std::count(holds.begin(), holds.end(), true)));
    Suggest(policy().Bitfield(id_, holds, LinkNow()));
    // As in the other message handlers here, false lets libtorrent process the message as well.
    return false;
  }
  bool on_have_all() override {
    policy().HaveAll(id_);
    Trace("holds", policy().pieces());
    return false;
  }
  bool on_have_none() override {
    Trace("holds", 0);
    Suggest(policy().HaveNone(id_, LinkNow()));
    return false;
  }
  bool on_have(lt::piece_index_t i) override {
    Suggest(policy().Have(id_, static_cast<int>(i), LinkNow()));
    return false;
  }
  bool on_dont_have(lt::piece_index_t i) override {
    policy().DontHave(id_, static_cast<int>(i));
    return false;
  }
  void sent_have_all() override { Suggest(policy().SentHaveAll(id_, LinkNow())); }
  void tick() override { policy().Tick(id_, LinkNow()); }
  void sent_choke() override { policy().Choked(id_); }
  void on_disconnect(lt::error_code const&) override { policy().Leave(id_); }

  // false: libtorrent serves the request (or refuses it, when invalid);
  // true: it was answered here with REJECT_REQUEST.
  bool on_request(lt::peer_request const& r) override {
    const SeedingPolicy::Answer a =
        policy().Ask(id_, {static_cast<int>(r.piece), r.start, r.length}, LinkNow());
    using V = SeedingPolicy::Verdict;
    if (a.verdict == V::kRefuse || a.verdict == V::kDefer) {
      // The refusal repeats piece, offset and length, which is how the peer tells which of its
      // outstanding requests was turned down. It goes out ahead of the suggestions for other
      // pieces.
      Send(Message(kRejectRequest, {static_cast<std::uint32_t>(r.piece), static_cast<std::uint32_t>(r.start),
                                    static_cast<std::uint32_t>(r.length)}));
      Trace(VerdictName(a.verdict), static_cast<int>(r.piece));
      Suggest(a.suggest);
      // Returning false here would have libtorrent handle a request that has already been refused.
      return true;
    }
    // A piece is requested in many blocks; only the first is traced.
    if (a.firstOfPiece) Trace(VerdictName(a.verdict), static_cast<int>(r.piece));
    return false;
  }

 private:
  SeedingPolicy& policy() { return swarm_->policy; }
  // Read afresh for each event, since these states change between messages. The values fill Link
  // by position, so their order must match its fields.
  SeedingPolicy::Link LinkNow() const {
    return {conn_.is_peer_interested(), conn_.is_choked(), conn_.is_disconnecting()};
  }
  void Suggest(const std::vector<int>& pieces) {
    for (int piece : pieces) {
      Send(Message(kSuggestPiece, {static_cast<std::uint32_t>(piece)}));
      Trace("suggest", piece);
    }
  }
  // The size is passed explicitly because messages contain zero bytes.
  void Send(const std::string& m) { conn_.send_buffer(m.data(), static_cast<int>(m.size())); }
  void Trace(const char* what, int n) const {
    if (!swarm_->traced) return;
    const lt::tcp::endpoint& at = conn_.remote();
    Log({"initial seeding: ", at.address().to_string(), ":", std::to_string(at.port()), " ", what, " ",
         std::to_string(n)});
  }

  // Declared before id_, whose initializer joins the policy through it: members are initialized in
  // this order.
  std::shared_ptr<SeedingSwarm> swarm_;
  lt::peer_connection_handle conn_;
  const SeedingPolicy::PeerId id_;
};

InitialSeeding::InitialSeeding(const lt::torrent_info& torrent) : swarm_(std::make_shared<SeedingSwarm>(torrent)) {}

std::shared_ptr<lt::peer_plugin> InitialSeeding::new_connection(lt::peer_connection_handle const& h) {
  // Web seeds get no plugin, so they never join the policy.
  if (h.type() != lt::connection_type::bittorrent) return {};
  return std::make_shared<SeedingPeer>(swarm_, h);
}

void InitialSeeding::Set(bool on, bool traced) {
  // Stored before the policy is switched, so that tracing is already set when the switch takes
  // effect.
  swarm_->traced = traced;
  swarm_->policy.SetOn(on);
}

}  // namespace dlbt::internal
