#include "RPC/ModuleImpl.h"

#include "RPC/TestService.h"
#include "support/RPCTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(RPCModule, SecureStartWithoutApplicationFailsWithoutAServer) {
	RPC::ModuleImpl module;
	module.AddService(std::make_shared<rpctest::EchoService>());
	rpctest::Certificate certificate;
	int port = rpctest::FreePort();
	EXPECT_THROW(module.StartSecure(rpctest::Loopback(port), certificate.key, certificate.cert, "t"), std::runtime_error);
	module.Stop();
	module.Start(rpctest::Loopback(port));
	EXPECT_TRUE(rpctest::Echo(rpctest::InsecureChannel(port), "x").ok());
	module.Unload(nullptr);
	EXPECT_FALSE(rpctest::Echo(rpctest::InsecureChannel(port), "x").ok());
}

} // namespace
