#pragma once
// Server events: a registry that maps an event name to the dispatchers of the facades that
// listen for it. The facades register their dispatchers when attached to a source and remove
// them when they go away. Nothing in the program attaches a source yet; it is the place where
// a receiver of the server's notifications would deliver them.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/vyn_rpcitem.h"

namespace adrelon::api {

class TRpcEventSource {
public:
    // A dispatcher gets the raw payload of one event in the source's encoding.
    using Dispatcher = std::function<void(std::string_view payload)>;

    explicit TRpcEventSource(rpc::TVynRpcFormat format) : format_(format) {}
    TRpcEventSource(const TRpcEventSource&) = delete;
    TRpcEventSource& operator=(const TRpcEventSource&) = delete;

    // The encoding of the payloads this source delivers.
    rpc::TVynRpcFormat Format() const { return format_; }

    // Registers dispatcher for event on behalf of object (usually a facade). The same object
    // may register more than once; each registration is removed on its own.
    void Add(const std::string& event, const void* object, Dispatcher dispatcher);
    // Removes the first registration of object under event; the name is dropped with its last
    // registration. An unknown name or object is ignored.
    void Remove(const std::string& event, const void* object);
    // Number of registrations under event.
    size_t Count(const std::string& event) const;
    // Calls every dispatcher registered under event, in the order of registration. The list
    // is copied first, so a dispatcher may add or remove registrations.
    void Deliver(const std::string& event, std::string_view payload) const;

private:
    struct Entry {
        const void* object;
        Dispatcher dispatcher;
    };

    const rpc::TVynRpcFormat format_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Entry>, std::less<>> registry_;
};

namespace rpc_detail {

// Loads payload into a new event record of class Event (every object field owned by it) and
// hands it to use; the record and its objects are freed afterwards on every path.
template <class Event, class Use> void DispatchEvent(rpc::TVynRpcFormat format, std::string_view payload, Use&& use) {
    Event event(rpc::pfEvent);
    event.LoadFrom(format, payload, 1);
    use(event);
}

// The same for an event without values: the payload must still be well-formed.
void DispatchEmptyEvent(rpc::TVynRpcFormat format, std::string_view payload);

// The registrations of one facade: remembers its source and the event names it registered,
// and removes them, in that order, when it goes away.
class TRpcEventBinding {
public:
    explicit TRpcEventBinding(const void* owner) : owner_(owner) {}
    ~TRpcEventBinding() { Detach(); }
    TRpcEventBinding(const TRpcEventBinding&) = delete;
    TRpcEventBinding& operator=(const TRpcEventBinding&) = delete;

    TRpcEventSource* Source() const { return source_; }
    // Registers the dispatchers (name, dispatcher) with source, after removing any earlier ones.
    void Attach(TRpcEventSource& source, std::vector<std::pair<std::string, TRpcEventSource::Dispatcher>> dispatchers);
    // Removes this facade's registrations; nothing happens without a source.
    void Detach();

private:
    const void* owner_;
    TRpcEventSource* source_ = nullptr;
    std::vector<std::string> names_;
};

} // namespace rpc_detail

} // namespace adrelon::api
