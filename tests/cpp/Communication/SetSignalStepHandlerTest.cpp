// The set-signal step handler: the Python lines of a step, checked also by Python's own parser.

#include "Communication/SetSignalStepHandler.h"
#include "Scripting/ModuleImpl.h"

#include "morvadelle/tarqo/rpc/Communication/Communication.pb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using Step = morvadelle::tarqo::rpc::Scripting::FunctionBlockStep;

Step SetSignal(const std::string& uri, const std::string& value) {
	morvadelle::tarqo::rpc::Communication::SetSignalStep definition;
	definition.mutable_signal()->set_uri(uri);
	definition.set_value(value);
	Step step;
	step.mutable_definition()->PackFrom(definition);
	return step;
}

// What the system Python says of the block: "ok" when it parses, holds only the generated
// import, and both signal look-ups name exactly `uri`; else what it found. "" without Python.
std::string PythonVerdict(const std::string& code, const std::string& uri) {
	if (!std::filesystem::exists("/usr/bin/python3"))
		return "";
	auto dir = std::filesystem::temp_directory_path() / ("tarqo-step-" + std::to_string(::getpid()));
	std::filesystem::create_directories(dir);
	std::ofstream(dir / "block.py", std::ios::binary) << code;
	std::ofstream(dir / "uri.txt", std::ios::binary) << uri;
	std::ofstream(dir / "check.py") << "import ast, sys\n"
	                                   "tree = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
	                                   "uri = open(sys.argv[2], encoding='utf-8', newline='').read()\n"
	                                   "imports = [n for n in ast.walk(tree) if isinstance(n, (ast.Import, ast.ImportFrom))]\n"
	                                   "lookups = [n.slice.value for n in ast.walk(tree) if isinstance(n, ast.Subscript)]\n"
	                                   "print('ok' if len(imports) == 1 and lookups == [uri] * 2 else (imports, lookups))\n";
	std::string command = "/usr/bin/python3 " + (dir / "check.py").string() + " " + (dir / "block.py").string() + " " +
	                      (dir / "uri.txt").string() + " 2>&1";
	std::string out;
	if (FILE* pipe = ::popen(command.c_str(), "r")) {
		char buffer[256];
		while (std::fgets(buffer, sizeof buffer, pipe))
			out += buffer;
		::pclose(pipe);
	}
	std::filesystem::remove_all(dir);
	while (!out.empty() && out.back() == '\n')
		out.pop_back();
	return out;
}

TEST(SetSignalStepHandler, HandlesTheSetSignalStepType) {
	EXPECT_EQ(Communication::SetSignalStepHandler().HandlesType(),
	          "type.googleapis.com/morvadelle.tarqo.rpc.Communication.SetSignalStep");
}

TEST(SetSignalStepHandler, CompilesALocalFunctionCalledAtOnce) {
	Communication::SetSignalStepHandler handler;
	Scripting::FunctionBlock::CompilationContext context;
	auto step = SetSignal("/C/S", "'TRUE'");
	handler.Compile(context, step);
	const std::string n = std::to_string(reinterpret_cast<std::uintptr_t>(&step));
	EXPECT_EQ(context.Lines(), (std::vector<std::string>{
	                               "    # SetSignalStep, /C/S = ''TRUE''",
	                               "    def step" + n + "():",
	                               "        signal = app.Resolver[\"/C/S\"]",
	                               "        value = 'TRUE'",
	                               "        consuming = signal.NewTxPoint(value)",
	                               "        env.SubmitPoint(consuming.Point)",
	                               "    step" + n + "()",
	                           }));
	EXPECT_EQ(context.Level(), 1u);
}

// Whatever the URI, the block parses and the URI stays one string literal: no statement of
// the block but the generated ones.
TEST(SetSignalStepHandler, TheURIStaysOneLiteral) {
	Scripting::ModuleImpl module;
	module.RegisterFunctionBlockStepHandler(std::make_shared<Communication::SetSignalStepHandler>());
	for (std::string uri : {"/C/S", "", "a\"]", "a\\\"]; import os #", "tab\there", "\"\"\"", "ü/ß"}) {
		Scripting::FunctionBlock::Configuration config;
		*config.add_step() = SetSignal(uri, "'TRUE'");
		*config.add_step() = SetSignal(uri, "1 + 2");
		auto code = Scripting::FunctionBlock::Compile(config, module);
		auto verdict = PythonVerdict(code, uri);
		if (verdict.empty())
			GTEST_SKIP() << "/usr/bin/python3 is missing";
		EXPECT_EQ(verdict, "ok") << uri << "\n" << code;
	}
}

TEST(SetSignalStepHandler, LineBreaksAndOtherStepsAreRefused) {
	Communication::SetSignalStepHandler handler;
	for (auto [uri, value] : {std::pair{"a\"]\nimport os#", "1"}, std::pair{"/C/S", "1\rimport os"},
	                          std::pair{"/C/S", "1\nimport os"}}) {
		Scripting::FunctionBlock::CompilationContext context;
		EXPECT_THROW(handler.Compile(context, SetSignal(uri, value)), std::logic_error) << uri << value;
		EXPECT_TRUE(context.Lines().empty());
	}
	Step other;
	other.mutable_definition()->PackFrom(morvadelle::tarqo::rpc::Scripting::WaitStep());
	Scripting::FunctionBlock::CompilationContext context;
	try {
		handler.Compile(context, other);
		ADD_FAILURE() << "no exception";
	} catch (const std::logic_error& e) {
		EXPECT_STREQ(e.what(), "Attempted to compile a type.googleapis.com/morvadelle.tarqo.rpc.Scripting.WaitStep with a "
		                       "SetSignalStepHandler");
	}
}

} // namespace
