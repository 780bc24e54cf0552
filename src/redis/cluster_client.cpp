/*
 * Routes commands over a set of per-node clients, created on first use and kept by address. A
 * command's slot is looked up in the current layout snapshot, which gives a master address and
 * then that node's client; redirects and lost nodes replace the snapshot and choose again. Readers
 * copy the snapshot pointer under a short lock, so a reload never changes a layout in use. A
 * reload takes its own mutex first and the node and layout mutex inside it, and that order must be
 * kept.
 */
#include "redis/cluster_client.h"

#include <thread>

#include "redis/errors.h"
#include "redis/stream.h"

namespace norq::redis {

namespace {

Options NodeOptions(Options o) {
  o.db = 0;
  return o;
}

// A MOVED or ASK answer: where the slot is served now.
struct Redirect {
  bool ask = false;
  std::string addr;
};

bool ParseRedirect(const base::Error& err, const std::string& from_addr, Redirect* out) {
  const ServerError* se = base::As<ServerError>(err);
  if (se == nullptr) return false;
  std::string_view kind = se->Kind();
  if (kind != "MOVED" && kind != "ASK") return false;
  std::string_view text = se->Text();
  size_t last = text.rfind(' ');
  if (last == std::string_view::npos) return false;
  std::string addr(text.substr(last + 1));
  if (!addr.empty() && addr[0] == ':') {
    std::string host, port;
    SplitHostPort(from_addr, &host, &port);
    addr = host + addr;
  }
  out->ask = kind == "ASK";
  out->addr = std::move(addr);
  return true;
}

}  // namespace

ClusterClient::ClusterClient(ClusterOptions opts)
    : opts_(std::move(opts)),
      node_opts_(std::make_shared<const Options>(NodeOptions(opts_.node))) {}

ClusterClient::~ClusterClient() { Close(); }

// Callers must not hold mu_, which is not recursive. One address keeps one client, so comparing
// the pointers compares the nodes.
std::shared_ptr<Client> ClusterClient::Node(const std::string& addr) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& slot = nodes_[addr];
  if (!slot) {
    Options o = *node_opts_;
    o.addr = addr;
    slot = std::make_shared<Client>(std::move(o));
    // Close copies nodes_ after setting closed_, so a client added later is missed there and has
    // to be closed here.
    if (closed_.load()) slot->Close();
  }
  return slot;
}

base::Error ClusterClient::ReloadLayout(Deadline deadline) {
  std::lock_guard<std::mutex> reload(reload_mu_);
  if (closed_.load()) return ErrClosed;
  std::vector<std::string> candidates;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (layout_) candidates = layout_->Masters();
  }
  // Known masters are asked first, then seeds not yet listed: masters A and B with seeds B and C
  // give A, B, C. The first usable answer wins.
  for (const std::string& seed : opts_.addrs) {
    if (std::find(candidates.begin(), candidates.end(), seed) == candidates.end()) {
      candidates.push_back(seed);
    }
  }
  std::vector<base::Error> errs;
  for (const std::string& addr : candidates) {
    Reply r;
    base::Error err = Node(addr)->Do({"CLUSTER", "SLOTS"}, deadline, &r);
    ClusterLayout layout;
    if (!err) err = ClusterLayout::FromSlotsReply(r, addr, &layout);
    if (!err && layout.Empty()) err = base::New("redis: cluster at " + addr + " serves no slots");
    if (err) {
      errs.push_back(err);
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    layout_ = std::make_shared<const ClusterLayout>(std::move(layout));
    return base::Error();
  }
  if (errs.empty()) return base::New("redis: cluster has no seed addresses");
  errs.insert(errs.begin(), base::New("redis: cannot load the cluster slots"));
  return base::Join(errs);
}

base::Error ClusterClient::Layout(Deadline deadline, std::shared_ptr<const ClusterLayout>* out) {
  if (closed_.load()) return ErrClosed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (layout_) {
      *out = layout_;
      return base::Error();
    }
  }
  if (base::Error err = ReloadLayout(deadline)) return err;
  // layout_ is never reset to null, so after a successful reload it is set.
  std::lock_guard<std::mutex> lock(mu_);
  *out = layout_;
  return base::Error();
}

base::Error ClusterClient::NodeForSlot(int slot, Deadline deadline, std::shared_ptr<Client>* out) {
  std::shared_ptr<const ClusterLayout> layout;
  if (base::Error err = Layout(deadline, &layout)) return err;
  // A negative slot means no particular node is needed, and the first master serves. front() has
  // an element because ReloadLayout refuses empty layouts; addr refers into the layout, which the
  // local pointer keeps alive.
  const std::string& addr = slot < 0 ? layout->Masters().front() : layout->MasterOf(slot);
  if (addr.empty()) {
    return base::New("redis: no cluster master serves slot " + std::to_string(slot));
  }
  *out = Node(addr);
  return base::Error();
}

base::Error ClusterClient::Do(const Command& cmd, Deadline deadline, Reply* reply) {
  const int slot = CommandSlot(cmd);
  std::shared_ptr<Client> node;
  if (base::Error err = NodeForSlot(slot, deadline, &node)) return err;
  bool asking = false;
  base::Error err;
  for (int attempt = 0; attempt <= opts_.max_redirects; ++attempt) {
    if (asking) {
      std::vector<Reply> replies;
      // ASKING holds for just the next command on the same connection, so the two must travel as
      // one pipeline. The second reply is the command's own; after a transport failure it may be
      // absent.
      err = node->Pipeline({{"ASKING"}, cmd}, deadline, &replies);
      if (replies.size() == 2) *reply = std::move(replies[1]);
      asking = false;
    } else {
      err = node->Do(cmd, deadline, reply);
    }
    if (!err || closed_.load()) return closed_.load() ? ErrClosed : err;
    Redirect redirect;
    if (ParseRedirect(err, node->Addr(), &redirect)) {
      // MOVED already names the target, so a failed reload does not stop the command. ASK leaves
      // the layout alone, as the slot still belongs to the old node.
      if (!redirect.ask) ReloadLayout(deadline);
      node = Node(redirect.addr);
      asking = redirect.ask;
      continue;
    }
    if (IsNetError(err) && !IsTimeout(err)) {
      // The node is gone; its slots may have moved to a promoted replica.
      std::shared_ptr<Client> next;
      // The node's client has already used up its own retries. If the fresh layout still names the
      // same node, another round would meet the same failure, so the error goes back.
      if (ReloadLayout(deadline) || NodeForSlot(slot, deadline, &next) || next == node) {
        return err;
      }
      node = next;
      continue;
    }
    return err;
  }
  return err;
}

base::Error ClusterClient::Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                                    std::vector<Reply>* replies) {
  replies->assign(cmds.size(), Reply());
  std::vector<base::Error> errs(cmds.size());
  std::map<std::shared_ptr<Client>, std::vector<size_t>> groups;
  // Nodes are resolved for the whole batch before anything is sent, so a slot without a master
  // fails it with no command run. Each group holds indexes into cmds, which put the replies back
  // in the caller's order.
  for (size_t i = 0; i < cmds.size(); ++i) {
    std::shared_ptr<Client> node;
    if (base::Error err = NodeForSlot(CommandSlot(cmds[i]), deadline, &node)) return err;
    groups[node].push_back(i);
  }
  for (auto& [node, idx] : groups) {
    std::vector<Command> part;
    for (size_t i : idx) part.push_back(cmds[i]);
    std::vector<Reply> got;
    base::Error err = node->Pipeline(part, deadline, &got);
    for (size_t k = 0; k < idx.size(); ++k) {
      // A failed connection can leave fewer replies than commands: with indexes 0 and 2 and one
      // reply, command 0 keeps its answer and command 2 gets err.
      if (k < got.size()) {
        (*replies)[idx[k]] = std::move(got[k]);
        errs[idx[k]] = ReplyError((*replies)[idx[k]]);
      } else {
        errs[idx[k]] = err;
      }
    }
  }
  for (size_t i = 0; i < cmds.size(); ++i) {
    Redirect redirect;
    // Only the detection of a redirect matters here, hence the empty from_addr: Do finds the
    // target itself.
    if (errs[i] && (ParseRedirect(errs[i], "", &redirect) || IsNetError(errs[i]))) {
      errs[i] = Do(cmds[i], deadline, &(*replies)[i]);
    }
  }
  for (const base::Error& e : errs) {
    if (e) return e;
  }
  return base::Error();
}

// The first command with a key picks the master, and without one slot stays -1. A MOVED arrives as
// a refusal while queueing, which Client::TxPipeline reports ahead of EXECABORT; nothing has run
// then, so the whole transaction can be sent again.
base::Error ClusterClient::TxPipeline(const std::vector<Command>& cmds, Deadline deadline,
                                      std::vector<Reply>* replies) {
  int slot = -1;
  for (const Command& c : cmds) {
    slot = CommandSlot(c);
    if (slot >= 0) break;
  }
  base::Error err;
  for (int attempt = 0; attempt <= opts_.max_redirects; ++attempt) {
    std::shared_ptr<Client> node;
    if (base::Error e = NodeForSlot(slot, deadline, &node)) return e;
    err = node->TxPipeline(cmds, deadline, replies);
    Redirect redirect;
    if (!ParseRedirect(err, node->Addr(), &redirect)) return err;
    ReloadLayout(deadline);
  }
  return err;
}

std::shared_ptr<PubSub> ClusterClient::Subscribe(const std::vector<std::string>& channels) {
  // Published messages reach every node of a cluster, so any master serves.
  auto sub = std::make_shared<PubSub>(
      [this](Deadline d, std::unique_ptr<Conn>* out) {
        std::shared_ptr<const ClusterLayout> layout;
        // Looked up on each dial, so a reconnect follows a newer layout, and a closed client gets
        // ErrClosed.
        if (base::Error err = Layout(d, &layout)) return err;
        return Conn::Open(node_opts_, layout->Masters().front(), d, out);
      },
      channels);
  std::lock_guard<std::mutex> lock(subs_mu_);
  std::erase_if(subs_, [](const std::weak_ptr<PubSub>& w) { return w.expired(); });
  subs_.push_back(sub);
  if (closed_.load()) sub->Close();
  return sub;
}

base::Error ClusterClient::Masters(Deadline deadline, std::vector<std::shared_ptr<Client>>* out) {
  std::shared_ptr<const ClusterLayout> layout;
  if (base::Error err = Layout(deadline, &layout)) return err;
  out->clear();
  for (const std::string& addr : layout->Masters()) out->push_back(Node(addr));
  return base::Error();
}

base::Error ClusterClient::ForEachMaster(Deadline deadline,
                                         const std::function<base::Error(Client&)>& fn) {
  std::vector<std::shared_ptr<Client>> masters;
  if (base::Error err = Masters(deadline, &masters)) return err;
  std::vector<base::Error> errs(masters.size());
  std::vector<std::thread> tasks;
  tasks.reserve(masters.size());
  for (size_t i = 0; i < masters.size(); ++i) {
    // Each thread writes its own element of a vector sized beforehand, so errs needs no lock. fn
    // itself runs on several threads at once and must allow that.
    tasks.emplace_back([&, i] { errs[i] = fn(*masters[i]); });
  }
  for (auto& t : tasks) t.join();
  for (const base::Error& e : errs) {
    if (e) return e;
  }
  return base::Error();
}

base::Error ClusterClient::Close() {
  if (closed_.exchange(true)) return base::Error();
  std::map<std::string, std::shared_ptr<Client>> nodes;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied so that the clients close without mu_ held.
    nodes = nodes_;
  }
  for (auto& [addr, c] : nodes) c->Close();
  std::vector<std::weak_ptr<PubSub>> subs;
  {
    std::lock_guard<std::mutex> lock(subs_mu_);
    subs.swap(subs_);
  }
  for (auto& w : subs) {
    if (auto s = w.lock()) s->Close();
  }
  return base::Error();
}

}  // namespace norq::redis
