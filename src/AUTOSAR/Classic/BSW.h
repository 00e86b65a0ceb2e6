#pragma once
// The contract of every basic-software module of a virtual AUTOSAR Classic ECU. The ECU instance
// creates the modules and runs three passes over them, each module in list order: PreCompile
// (check the module's configuration, build its tables, publish its API in its call table and
// register its local PDU ids), Link (take the functions and PDU ids of the modules it calls) and
// PostBuild. A build may be repeated; every pass must tolerate running again on the same link
// scope. The passes run on the building thread, which holds the ECU mutex and the configuration
// mutex; at run time a module is reached only through its call table, under the ECU mutex.

#include "Core/Object.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}

namespace AUTOSAR::Classic {

class LinkScope;

// A module's configuration cannot be compiled:
// "Error compiling AUTOSAR Classic module <module>: <reason>".
class CompileError : public std::runtime_error {
public:
	using std::runtime_error::runtime_error;
	[[noreturn]] static void Raise(const char* module, std::string_view detail);
};

// A function a module calls is missing:
// "Error linking AUTOSAR Classic module <module>: Could not find <function>".
class LinkError : public std::runtime_error {
public:
	using std::runtime_error::runtime_error;
	[[noreturn]] static void Raise(const char* module, std::string_view function);
};

// The failure of a call that reaches an object through a weak reference after the object is
// gone: std::runtime_error "<what> is gone".
[[noreturn]] void ThrowGone(std::string_view what);

class BSW : public Core::Object {
public:
	// Holds the configuration mutex of the module's ECU configuration (recursive).
	virtual Core::Object::ReaderLock LockConfiguration() = 0;
	virtual void PreCompile(const std::shared_ptr<LinkScope>& linkScope) = 0;
	virtual void Link(const std::shared_ptr<LinkScope>& linkScope) = 0;
	virtual void PostBuild() = 0;
	// The module's own sub-message (its default instance when not set); for a driver instance
	// the element of its repeated field.
	virtual const google::protobuf::Message* GetModuleConfig() = 0;
};

// A complex device driver: a module from outside the AUTOSAR standard stack, added to an ECU
// instance on request. The instance reaches Init and MainFunction only through the driver's
// CddLinkScope slots, which whoever supplies the driver fills.
class Cdd : public BSW {
public:
	virtual void Init() = 0;
	virtual void MainFunction() = 0;
};

} // namespace AUTOSAR::Classic
