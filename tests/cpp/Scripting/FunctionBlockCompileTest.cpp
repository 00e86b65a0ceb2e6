// The scripting module's step-handler registry and the compilation of function blocks.

#include "Scripting/FunctionBlock.h"
#include "Scripting/FunctionBlockStepHandler.h"
#include "Scripting/ModuleImpl.h"
#include "IO/TestFiles.h"

#include "morvadelle/tarqo/rpc/Scripting/FunctionBlock.pb.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using IOTest::ErrorOf;

using Step = morvadelle::tarqo::rpc::Scripting::FunctionBlockStep;

// Writes one line naming the step's description; a LogStep type.
class EchoHandler final : public Scripting::FunctionBlockStepHandler {
public:
	explicit EchoHandler(std::string type) : type(std::move(type)) {}
	std::string HandlesType() const override { return type; }
	void Compile(Scripting::FunctionBlock::CompilationContext& context, const Step& step) const override {
		context.PushIndentingOp("if True:  # " + step.description());
		context.PushOp("print(" + step.description() + ")");
		context.PopIndent();
		context.Imports().insert("import sys");
	}

private:
	std::string type;
};

TEST(ScriptingModule, RegistersOneHandlerPerType) {
	Scripting::ModuleImpl module;
	EXPECT_EQ(ErrorOf([&] { module.RegisterFunctionBlockStepHandler(nullptr); }), "The handler is invalid");
	EXPECT_EQ(ErrorOf([&] { module.RegisterFunctionBlockStepHandler(std::make_shared<EchoHandler>("")); }),
	          "The handler does not handle a valid type");
	auto first = std::make_shared<EchoHandler>("type.googleapis.com/x.Echo");
	module.RegisterFunctionBlockStepHandler(first);
	EXPECT_EQ(ErrorOf([&] { module.RegisterFunctionBlockStepHandler(std::make_shared<EchoHandler>("type.googleapis.com/x.Echo")); }),
	          "A handler is already registered for type.googleapis.com/x.Echo");
	EXPECT_EQ(module.StepHandlerFor("type.googleapis.com/x.Echo"), first);
	EXPECT_EQ(module.StepHandlerFor("type.googleapis.com/x.Other"), nullptr);
}

// Steps in order, disabled ones skipped, imports at the top, the body closed by "pass".
TEST(FunctionBlockCompile, StepsBecomeTheBodyOfTick) {
	Scripting::ModuleImpl module;
	module.RegisterFunctionBlockStepHandler(std::make_shared<EchoHandler>("type.googleapis.com/morvadelle.tarqo.rpc.Scripting.LogStep"));
	Scripting::FunctionBlock::Configuration config;
	for (auto [text, disabled] : {std::pair{"1", false}, std::pair{"2", true}, std::pair{"3", false}}) {
		auto* step = config.add_step();
		step->mutable_definition()->PackFrom(morvadelle::tarqo::rpc::Scripting::LogStep());
		step->set_description(text);
		step->set_disabled(disabled);
	}
	EXPECT_EQ(Scripting::FunctionBlock::Compile(config, module), "import tarqo\n"
	                                                             "import sys\n"
	                                                             "\n"
	                                                             "def Tick():\n"
	                                                             "    if True:  # 1\n"
	                                                             "        print(1)\n"
	                                                             "    if True:  # 3\n"
	                                                             "        print(3)\n"
	                                                             "    pass\n"
	                                                             "\n");
	config.add_step()->mutable_definition()->PackFrom(morvadelle::tarqo::rpc::Scripting::WaitStep());
	EXPECT_EQ(ErrorOf([&] { Scripting::FunctionBlock::Compile(config, module); }),
	          "No step handler is registered for type.googleapis.com/morvadelle.tarqo.rpc.Scripting.WaitStep");
}

TEST(FunctionBlockCompile, ContextIndentsByFourSpacesPerLevel) {
	Scripting::FunctionBlock::CompilationContext context;
	context.PopIndent();
	context.PushIndentingOp("a");
	context.PushIndentingOp("b");
	context.PushOp("c");
	context.PopIndent();
	context.PopIndent();
	context.PopIndent();
	context.PushOp("d");
	EXPECT_EQ(context.Lines(), (std::vector<std::string>{"    a", "        b", "            c", "    d"}));
	EXPECT_EQ(context.Level(), 1u);
}

} // namespace
