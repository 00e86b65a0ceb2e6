#pragma once

#include "Core/ResolverObject.h"

#include <memory>

namespace Frames {
class Frame;
}

namespace Dissector {

class Expression;
class Message;
class Protocol;
class Tag;

// At HijackLocation, when Expression holds for the run so far, Protocol takes over. Immutable;
// an engine knows a hook by its identity, not by its contents.
class Hook : public Core::Object {
public:
	Hook(std::shared_ptr<Tag> hijackLocation, std::shared_ptr<Dissector::Expression> exp,
	     std::shared_ptr<Dissector::Protocol> proto)
	    : Protocol(std::move(proto)), Expression(std::move(exp)), HijackLocation(std::move(hijackLocation)) {}

	const std::shared_ptr<Dissector::Protocol> Protocol;
	const std::shared_ptr<Dissector::Expression> Expression;
	const std::shared_ptr<Tag> HijackLocation;
};

// Base of the per-run scratch states protocols keep in a run (Dissecting::SetMessageState).
class State : public Core::Object {
public:
	State() = default;
};

// Dissects frames: DissectFrame starts a run at "dissecting.main", where the message protocol
// is hooked, and every protocol hands the run on to the protocol hooked at its payload
// location. A new engine holds two hooks: the message protocol at "dissecting.main" (always)
// and the CAN protocol at "frame.payload" when "frame.protocol == 2".
//
// The hook table is copy-on-write: AddHook and RemoveHook (serialised among themselves) publish
// a new table, and runs keep the table they read from, so hooks may change on any thread while
// other threads dissect, and no protocol is freed while a run uses it.
class Engine : public Core::ResolverObject {
public:
	// A hook already added is refreshed in place; a new one goes after the hooks at its
	// location. A hook without a location is ignored; one without an expression is refused
	// (std::invalid_argument).
	virtual void AddHook(const std::shared_ptr<Hook>& hook) = 0;
	// Disables the hook's entry (kept in place, so adding the hook again restores its
	// position). True also for a hook never added, as long as its location has hooks;
	// std::bad_optional_access when no name of the location was ever hooked.
	virtual bool RemoveHook(const std::shared_ptr<Hook>& hook) = 0;
	// The protocol of some hook (disabled ones included) whose protocol's tag equals the tag.
	virtual std::shared_ptr<Protocol> GetProtocol(const std::shared_ptr<Tag>& tag) = 0;
	// std::runtime_error "Can't dissect an empty frame" for null; null when nothing is hooked
	// at "dissecting.main". Exceptions of protocols propagate, and the run's partial results
	// are released.
	virtual std::shared_ptr<Message> DissectFrame(const std::shared_ptr<Frames::Frame>& frame) = 0;
};

} // namespace Dissector
