// Wire forms, type URLs and service shapes of the Core schema.
#include "morvadelle/tarqo/rpc/Core/Application.pb.h"
#include "morvadelle/tarqo/rpc/Core/Localization.pb.h"
#include "morvadelle/tarqo/rpc/Core/Log.grpc.pb.h"
#include "morvadelle/tarqo/rpc/Core/Numeric.pb.h"
#include "morvadelle/tarqo/rpc/Core/Resolver.grpc.pb.h"
#include "morvadelle/tarqo/rpc/Core/Resource.pb.h"
#include "morvadelle/tarqo/rpc/Core/Task.grpc.pb.h"
#include "proto/SchemaTestSupport.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rpc = morvadelle::tarqo::rpc::Core;

namespace {

using schema_test::Hex;

TEST(CoreSchema, WireForms) {
	rpc::Numeric n;
	n.set_signedint(-1);
	EXPECT_EQ(Hex(n), "10 01");
	n.set_unsignedint(0); // a set oneof member is always written
	EXPECT_EQ(Hex(n), "08 00");

	rpc::Application app;
	app.add_objects();
	EXPECT_EQ(Hex(app), "52 00");

	rpc::TypeDescription td;
	td.set_knowntype(rpc::CommunicationPDUTriggering);
	EXPECT_EQ(Hex(td), "08 D9 0F");
	td.set_knowntype(rpc::CoreObject);
	EXPECT_EQ(Hex(td), "08 00");
	EXPECT_EQ(Hex(rpc::TypeDescription()), "");

	rpc::ObjectQuery q;
	q.set_sendfullvalue(true);
	EXPECT_EQ(Hex(q), "30 01");

	rpc::Task t;
	t.set_progress(0.5f);
	EXPECT_EQ(Hex(t), "15 00 00 00 3F");

	rpc::LogEntry e;
	EXPECT_EQ(Hex(e), "");
	e.set_timevalid(true);
	EXPECT_EQ(Hex(e), "28 01");
	e.set_timevalid(false);
	e.set_time(-0.0);
	EXPECT_EQ(Hex(e), "21 00 00 00 00 00 00 00 80");
}

TEST(CoreSchema, OneofsKeepTheLastAssignment) {
	rpc::ResolverObject o;
	o.mutable_config();
	o.set_type("x");
	EXPECT_EQ(o.Typed_case(), rpc::ResolverObject::kType);
	EXPECT_FALSE(o.has_config());

	rpc::WatchUpdate u;
	u.set_exception("boom");
	EXPECT_FALSE(u.has_update());
	u.mutable_update();
	EXPECT_TRUE(u.exception().empty());
}

TEST(CoreSchema, ReservedFieldFiveIsKeptAsUnknown) {
	// field 5, varint 7, then SendFullValue
	const std::string wire("\x28\x07\x30\x01", 4);
	rpc::ObjectQuery q;
	ASSERT_TRUE(q.ParseFromString(wire));
	EXPECT_TRUE(q.sendfullvalue());
	EXPECT_EQ(q.SerializeAsString(), std::string("\x30\x01\x28\x07", 4));
	EXPECT_TRUE(q.GetDescriptor()->IsReservedNumber(5));
}

TEST(CoreSchema, AnyTypeUrls) {
	const std::vector<const google::protobuf::Message*> messages = {
	    &rpc::Application::default_instance(),  &rpc::ResolverObject::default_instance(),
	    &rpc::LocalizableString::default_instance(), &rpc::Numeric::default_instance(),
	    &rpc::FileResource::default_instance(), &rpc::Opaque::default_instance(),
	    &rpc::ObjectQuery::default_instance(),  &rpc::LogEntries::default_instance(),
	    &rpc::Tasks::default_instance(),
	};
	for (const auto* m : messages) {
		google::protobuf::Any any;
		any.PackFrom(*m);
		EXPECT_EQ(any.type_url(), "type.googleapis.com/morvadelle.tarqo.rpc.Core." + m->GetDescriptor()->name());
	}
}

std::vector<std::string> Methods(const google::protobuf::ServiceDescriptor* s) {
	std::vector<std::string> names;
	for (int i = 0; i < s->method_count(); ++i)
		names.push_back(s->method(i)->name());
	return names;
}

TEST(CoreSchema, ServicesListTheirMethodsInOrder) {
	const auto* pool = google::protobuf::DescriptorPool::generated_pool();
	const auto* resolver = pool->FindServiceByName("morvadelle.tarqo.rpc.Core.Resolver");
	ASSERT_NE(resolver, nullptr);
	EXPECT_EQ(Methods(resolver),
	          (std::vector<std::string>{"Query", "Resolve", "ResolveMany", "GetObjectConfiguration", "GetObjectState",
	                                    "WatchChildren", "WatchObjectConfiguration", "WatchObjectState", "GetChildTree"}));
	EXPECT_TRUE(resolver->FindMethodByName("WatchChildren")->server_streaming());
	EXPECT_FALSE(resolver->FindMethodByName("Resolve")->server_streaming());
	const auto* log = pool->FindServiceByName("morvadelle.tarqo.rpc.Core.Log");
	ASSERT_NE(log, nullptr);
	EXPECT_EQ(Methods(log), std::vector<std::string>{"GetLog"});
	EXPECT_TRUE(log->method(0)->server_streaming());
	const auto* tasks = pool->FindServiceByName("morvadelle.tarqo.rpc.Core.TaskMonitor");
	ASSERT_NE(tasks, nullptr);
	EXPECT_EQ(Methods(tasks), std::vector<std::string>{"GetTasks"});
	// The generated service bases exist and can be instantiated.
	rpc::Resolver::Service resolverService;
	rpc::Log::Service logService;
	rpc::TaskMonitor::Service taskService;
}

TEST(CoreSchema, FieldNumbersAndNames) {
	const auto* app = rpc::Application::descriptor();
	EXPECT_EQ(app->FindFieldByName("Objects")->number(), 10);
	EXPECT_EQ(rpc::Tasks::descriptor()->FindFieldByNumber(1)->name(), "tasks");
	EXPECT_EQ(rpc::Numeric::descriptor()->FindFieldByName("SignedInt")->type(),
	          google::protobuf::FieldDescriptor::TYPE_SINT64);
	const auto* uriTypes = rpc::ObjectQuery::descriptor()->FindEnumTypeByName("URITypes");
	ASSERT_NE(uriTypes, nullptr);
	EXPECT_EQ(uriTypes->value_count(), 6);
	EXPECT_EQ(uriTypes->FindValueByName("ShortestAbsolute")->number(), 5);
	const auto* levels = rpc::LogEntry::descriptor()->FindEnumTypeByName("LevelTypes");
	EXPECT_EQ(levels->FindValueByName("Verbose")->number(), 5);
}

} // namespace
