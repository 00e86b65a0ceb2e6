#pragma once
// The operations that every frame source implements alike, and the one way sources change their
// state message.

#include "Core/Object.h"
#include "Frames/Source.h"

#include <map>
#include <string>
#include <utility>

namespace Frames {

// Completes a source interface (Source or one derived from it) with the members all sources
// share. The state message lives under the recursive state lock of Source; UpdateState is the
// only way a source changes it: the change is made under the lock and OnStateMutation fires once
// the calling thread's outermost hold of the lock ends, with the lock released, so a handler
// (a Python one among them) never runs with the source locked.
template <typename Interface>
class SourceMembers : public Interface {
public:
	using StateMessage = Source::StateMessage;

	// A copy of the state message; takes no lock (callers that may race hold LockStateRead).
	Core::MessagePtr CloneState() const override { return Core::MessagePtr(new StateMessage(this->state)); }
	Core::Object::ReaderLock LockStateRead() const override { return Core::Object::ReaderLock(this->stateMutex); }
	Core::Object::WriterLock LockStateWrite() override {
		return Core::Object::WriterLock(this->stateMutex, &this->OnStateMutation());
	}
	// Sources are not part of saved setups.
	Core::SerializeResult Serialize() const override { return {}; }
	// TypeString, a blank and UniqueIdentifierString, each read under its own hold of the lock.
	std::string DisplayName() const override {
		const std::string unique = this->UniqueIdentifierString();
		return this->TypeString() + " " + unique;
	}
	std::map<std::string, std::string> ReportedVersions() const override { return {}; }

	std::string Description() const override {
		return ReadState([](const StateMessage& s) { return s.sourcedescription(); });
	}
	Source::State SourceState() const override {
		return ReadState([](const StateMessage& s) { return static_cast<Source::State>(s.state()); });
	}
	std::string UniqueIdentifierString() const override {
		return ReadState([](const StateMessage& s) { return s.uniqueidentifierstring(); });
	}
	std::string TypeString() const override {
		return ReadState([](const StateMessage& s) { return s.typestring(); });
	}

protected:
	// Applies fn to the state message under the state lock; OnStateMutation follows after the
	// outermost unlock.
	template <typename F>
	void UpdateState(F&& fn) {
		auto lock = LockStateWrite();
		std::forward<F>(fn)(this->state);
	}
	void SetState(Source::State value) {
		UpdateState([value](StateMessage& s) { s.set_state(static_cast<StateMessage::EState>(value)); });
	}
	template <typename F>
	auto ReadState(F&& fn) const {
		auto lock = LockStateRead();
		return std::forward<F>(fn)(this->state);
	}
};

} // namespace Frames
