/*
 * Implements the event registry and the per-facade binding. Add and Remove edit a name-keyed map
 * of (object, dispatcher) lists under one mutex. Deliver snapshots a name's list and calls it
 * outside the lock. A binding records the names it registered, so Detach undoes exactly those.
 */
#include "api/rpc_events.h"

namespace adrelon::api {

void TRpcEventSource::Add(const std::string& event, const void* object, Dispatcher dispatcher) {
    std::lock_guard lock(mutex_);
    // operator[] creates the name's list on its first registration.
    registry_[event].push_back(Entry{object, std::move(dispatcher)});
}

void TRpcEventSource::Remove(const std::string& event, const void* object) {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(event);
    if (it == registry_.end()) return;
    auto& entries = it->second;
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->object == object) {
            // The loop stops after one erase: a single call removes only one registration, and the
            // iterator is invalid after the erase anyway.
            entries.erase(e);
            break;
        }
    }
    // Dropping an emptied list keeps Count at 0 and lets Deliver return early for names nobody
    // listens to.
    if (entries.empty()) registry_.erase(it);
}

size_t TRpcEventSource::Count(const std::string& event) const {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(event);
    return it == registry_.end() ? 0 : it->second.size();
}

void TRpcEventSource::Deliver(const std::string& event, std::string_view payload) const {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        auto it = registry_.find(event);
        if (it == registry_.end()) return;
        // The copy lets the dispatchers run without the non-recursive mutex held, so a dispatcher
        // that calls Add or Remove does not deadlock.
        entries = it->second;
    }
    for (const Entry& e : entries) e.dispatcher(payload);
}

namespace rpc_detail {

void DispatchEmptyEvent(rpc::TVynRpcFormat format, std::string_view payload) {
    rpc::TVynRpcParameters event(rpc::pfEvent);
    // The loaded record is thrown away; loading only makes a malformed payload throw before the
    // handler runs.
    event.LoadFrom(format, payload, 1);
}

void TRpcEventBinding::Attach(TRpcEventSource& source,
                              std::vector<std::pair<std::string, TRpcEventSource::Dispatcher>> dispatchers) {
    // Detaching first means that reattaching, even to another source, leaves no registrations
    // behind at the old one.
    Detach();
    source_ = &source;
    for (auto& [name, dispatcher] : dispatchers) {
        source.Add(name, owner_, std::move(dispatcher));
        names_.push_back(name);
    }
}

void TRpcEventBinding::Detach() {
    if (!source_) return;
    // Each name removes one registration of owner_, matching the one Add per name made in Attach.
    for (const std::string& name : names_) source_->Remove(name, owner_);
    names_.clear();
    source_ = nullptr;
}

} // namespace rpc_detail

} // namespace adrelon::api
