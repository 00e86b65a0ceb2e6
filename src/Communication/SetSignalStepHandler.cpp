#include "Communication/SetSignalStepHandler.h"

#include "morvadelle/tarqo/rpc/Communication/Communication.pb.h"

#include <google/protobuf/any.pb.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace Communication {

namespace {

// The text as a double-quoted Python string literal.
std::string PythonLiteral(const std::string& text) {
	std::string out = "\"";
	for (unsigned char c : text) {
		if (c == '\\' || c == '"') {
			out += '\\';
			out += static_cast<char>(c);
		} else if (c < 0x20 || c == 0x7f) {
			char escaped[5];
			std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
			out += escaped;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

bool HasLineBreak(const std::string& text) {
	return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

std::string SetSignalStepHandler::HandlesType() const {
	google::protobuf::Any any;
	any.PackFrom(morvadelle::tarqo::rpc::Communication::SetSignalStep());
	return any.type_url();
}

void SetSignalStepHandler::Compile(Scripting::FunctionBlock::CompilationContext& context,
                                   const morvadelle::tarqo::rpc::Scripting::FunctionBlockStep& step) const {
	morvadelle::tarqo::rpc::Communication::SetSignalStep definition;
	if (!step.definition().UnpackTo(&definition))
		throw std::logic_error("Attempted to compile a " + step.definition().type_url() + " with a SetSignalStepHandler");
	const std::string& uri = definition.signal().uri();
	const std::string& value = definition.value();
	if (HasLineBreak(uri) || HasLineBreak(value))
		throw std::logic_error("A SetSignalStep's signal URI and value must not hold a line break");
	const std::string name = "step" + std::to_string(reinterpret_cast<std::uintptr_t>(&step));
	context.PushOp("# SetSignalStep, " + uri + " = '" + value + "'");
	context.PushIndentingOp("def " + name + "():");
	context.PushOp("signal = app.Resolver[" + PythonLiteral(uri) + "]");
	context.PushOp("value = " + value);
	context.PushOp("consuming = signal.NewTxPoint(value)");
	context.PushOp("env.SubmitPoint(consuming.Point)");
	context.PopIndent();
	context.PushOp(name + "()");
}

} // namespace Communication
