#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "Core/SetupFileAccess.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;
using IOTest::TempDir;

TEST(IOModule, IsInTheCreatorListAndOpensFilesByPath) {
	ASSERT_NE(Core::ModuleCreators::IO(), nullptr);
	EXPECT_EQ(Core::ModuleCreators::IO()->Name(), "IO");

	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto io = std::dynamic_pointer_cast<IO::Module>(app->GetModuleManager()->GetModule("IO"));
	ASSERT_TRUE(io);
	EXPECT_EQ(io->GetTypeInfo(), typeid(IO::Module));
	EXPECT_EQ(io->ID(), "IO");
	EXPECT_EQ(io->SetupFilesystem(), nullptr);

	TempDir dir;
	IOTest::WriteFile(dir / "setup.json", "{}");
	auto in = io->OpenFileForRead(dir / "setup.json");
	EXPECT_EQ(in->Size(), 2u);
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { io->OpenFileForRead("setup:/setup.json"); }), "No setup filesystem to open setup:/setup.json");

	auto* setupFiles = dynamic_cast<Core::SetupFileAccess*>(io.get());
	ASSERT_NE(setupFiles, nullptr);
	EXPECT_EQ(setupFiles->SetupFileName(dir / "setup.json"), "setup.json");
	EXPECT_EQ(setupFiles->ReadSetupFile(dir / "setup.json", nullptr), "{}");

	auto rooted = io->NewChrootFilesystem(dir.path.string());
	EXPECT_TRUE(rooted->FileExists("/setup.json"));
	EXPECT_EQ(ErrorOf<IO::Filesystem::Error>([&] { rooted->OpenFileForWrite("../escape"); }), "Unable to open ../escape");
	EXPECT_TRUE(io->NewTemporaryFilesystem()->DirectoryExists("/"));
}

} // namespace
