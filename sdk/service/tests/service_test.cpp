#include "sdk/service/service.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Calls virtual operation number `slot` of an object the way a module built
// apart would: through the position in the table, not through the name.
template <typename R, typename... A> R call_slot(void* object, std::size_t slot, A... args) {
    using fn = R (*)(void*, A...);
    fn* table = *static_cast<fn**>(object);
    return table[slot](object, args...);
}

class animal : public service_base {
    TAM_SERVICE_INTERFACE(animal, service_base,
                          {0x11111111, 0x0001, 0x0001, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}})
public:
    virtual int legs() = 0;
};

// A second version of animal: an object of it is also an animal.
class animal_v2 : public animal {
    TAM_SERVICE_INTERFACE(animal_v2, animal,
                          {0x11111111, 0x0002, 0x0001, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}})
public:
    virtual int wings() = 0;
};

class plant : public service_base {
    TAM_SERVICE_INTERFACE(plant, service_base,
                          {0x22222222, 0x0001, 0x0001, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}})
public:
    virtual int leaves() = 0;
};

// Same first word as plant: lookups must compare all 16 bytes.
const GUID unregistered_guid = {0x22222222, 0x0001, 0x0001, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x81}};

class bird : public animal_v2 {
public:
    explicit bird(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~bird() {
        if (m_destroyed) ++*m_destroyed;
    }
    int legs() override { return 2; }
    int wings() override { return 2; }

private:
    int* m_destroyed;
};

class dog : public animal {
public:
    int legs() override { return 4; }
};

// Implements two unrelated chains.
class mandrake : public animal, public plant {
public:
    using t_service_interfaces = service_interface_list<animal, plant>;
    int legs() override { return 0; }
    int leaves() override { return 7; }
};

// Installs a test core for the factories in `list`, restoring the module's
// core API pointer afterwards.
class registry_fixture : public ::testing::Test {
protected:
    void use_core() {
        m_api = std::make_unique<tam_testing::test_core_api>(list);
        g_core_api = m_api.get();
    }
    void TearDown() override { g_core_api = m_saved; }

    service_factory_base* list = nullptr;
    std::unique_ptr<tam_testing::test_core_api> m_api;
    core_api_interface* m_saved = g_core_api;
};

TEST(ServiceBase, OperationsStandAtPositionsZeroOneTwo) {
    auto* object = new service_impl_t<bird>();
    service_base* base = static_cast<animal*>(object);

    EXPECT_EQ(call_slot<int>(base, 1), 1); // add_ref
    EXPECT_EQ(call_slot<int>(base, 1), 2);
    service_ptr out;
    EXPECT_TRUE((call_slot<bool, service_ptr*, const GUID*>(base, 2, &out, &animal::class_guid)));
    EXPECT_EQ(out.get_ptr(), base);
    out.release();
    EXPECT_EQ(call_slot<int>(base, 0), 1); // release
    EXPECT_EQ(call_slot<int>(base, 0), 0);
}

TEST(ServiceBase, InterfaceOperationsFollowTheBaseOnes) {
    service_ptr_t<animal_v2> object = new service_impl_t<bird>();
    EXPECT_EQ(call_slot<int>(object.get_ptr(), 3), 2); // legs
    EXPECT_EQ(call_slot<int>(object.get_ptr(), 4), 2); // wings
}

TEST(ServiceImpl, CountsFromZeroAndDestroysAtZero) {
    int destroyed = 0;
    auto* object = new service_impl_t<bird>(&destroyed);
    EXPECT_EQ(object->add_ref(), 1);
    EXPECT_EQ(object->add_ref(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(ServiceImpl, ConcurrentCountingLosesNoReference) {
    int destroyed = 0;
    service_ptr_t<animal> keeper = new service_impl_t<bird>(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                service_ptr_t<animal> copy = keeper;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(keeper->add_ref(), 2);
    keeper->release();
    keeper.release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ServiceImplSingle, CountingDoesNothing) {
    int destroyed = 0;
    {
        service_impl_single_t<bird> object(&destroyed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(object.add_ref(), 1);
            EXPECT_EQ(object.release(), 1);
            EXPECT_EQ(object.release(), 1);
        }
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1); // by its owner's scope only
}

TEST(ServicePtr, CopiesAddAndDestructionReleases) {
    int destroyed = 0;
    {
        service_ptr_t<animal> a = new service_impl_t<bird>(&destroyed);
        service_ptr_t<animal> b = a;
        service_ptr_t<animal> c = std::move(b);
        EXPECT_TRUE(b.is_empty());
        EXPECT_EQ(a, c);
        a.release();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ServicePtr, AssigningTheObjectItHoldsKeepsIt) {
    int destroyed = 0;
    service_ptr_t<animal> a = new service_impl_t<bird>(&destroyed);
    a = a.get_ptr();
    service_ptr_t<animal>& alias = a;
    a = alias;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(a->legs(), 2);
    a = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(ServiceQuery, AnswersOwnAndBaseInterfaces) {
    service_ptr_t<animal> object = new service_impl_t<bird>();
    service_ptr_t<animal_v2> v2;
    ASSERT_TRUE(object.service_query_t(v2));
    EXPECT_EQ(v2->wings(), 2);
    service_ptr_t<animal> v1;
    ASSERT_TRUE(v2.service_query_t(v1));
    EXPECT_EQ(v1, object);
}

TEST(ServiceQuery, UnrelatedGuidLeavesOutPointerAlone) {
    service_ptr_t<animal> older = new service_impl_t<dog>();
    service_ptr_t<animal> object = new service_impl_t<bird>();

    service_ptr out = static_cast<service_base*>(older.get_ptr());
    EXPECT_FALSE(object->service_query(out, plant::class_guid));
    EXPECT_EQ(out.get_ptr(), static_cast<service_base*>(older.get_ptr()));

    // An older object that lacks the newer version: callers fall back.
    service_ptr_t<animal_v2> v2;
    EXPECT_FALSE(older.service_query_t(v2));
    EXPECT_TRUE(v2.is_empty());
}

TEST(ServiceQuery, SuccessReplacesWhatOutHeld) {
    int destroyed = 0;
    service_ptr out = static_cast<animal*>(new service_impl_t<bird>(&destroyed));
    service_ptr_t<animal> other = new service_impl_t<dog>();
    ASSERT_TRUE(other->service_query(out, animal::class_guid));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(out.get_ptr(), static_cast<service_base*>(other.get_ptr()));
}

TEST(ServiceQuery, ObjectWithTwoChainsAnswersEachWithItsOwnSubobject) {
    service_ptr_t<animal> object = static_cast<animal*>(new service_impl_t<mandrake>());
    service_ptr_t<plant> as_plant;
    ASSERT_TRUE(object.service_query_t(as_plant));
    EXPECT_EQ(as_plant->leaves(), 7);
    service_ptr_t<animal> back;
    ASSERT_TRUE(as_plant.service_query_t(back));
    EXPECT_EQ(back->legs(), 0);
    service_ptr_t<animal_v2> v2;
    EXPECT_FALSE(as_plant.service_query_t(v2));
}

TEST(ServiceQueryForced, EmptyObjectGivesEmptyOut) {
    service_ptr_t<animal> empty;
    service_ptr_t<plant> out = static_cast<plant*>(new service_impl_t<mandrake>());
    service_query_forced(out, empty);
    EXPECT_TRUE(out.is_empty());
}

TEST(ServiceQueryForcedDeathTest, RefusedQueryIsTheFatalCheck) {
    service_ptr_t<animal> object = new service_impl_t<dog>();
    service_ptr_t<plant> out;
    EXPECT_DEATH(service_query_forced(out, object), "TLYN_BugCheck: forced cast failure");
}

TEST(ServiceFactoryList, NewestFactoryStandsFirst) {
    service_factory_base* list = nullptr;
    service_factory_t<dog> first(service_factory_in_list{list});
    service_factory_t<bird, animal_v2> second(service_factory_in_list{list});
    ASSERT_EQ(list, &second);
    EXPECT_EQ(second.get_next(), &first);
    EXPECT_EQ(first.get_next(), nullptr);
    EXPECT_EQ(second.get_class_guid(), animal_v2::class_guid);
}

TEST(ServiceFactoryList, ModuleListIsTheModulesOwnGlobal) {
    EXPECT_EQ(service_factory_base::list_head(), g_service_factory_list);
}

TEST(ServiceFactorySingle, HandsOutTheSameObjectThatNeverDies) {
    service_factory_base* list = nullptr;
    int destroyed = 0;
    {
        service_factory_single_t<bird, animal_v2> factory(service_factory_in_list{list}, &destroyed);
        service_ptr a, b;
        factory.instance_create(a);
        factory.instance_create(b);
        EXPECT_EQ(a, b);
        for (int i = 0; i < 5; ++i)
            a->release();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(static_cast<animal_v2*>(b.get_ptr())->wings(), 2);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ServiceFactorySingleDeathTest, ObjectThatRefusesItsClassIsTheFatalCheck) {
    service_factory_base* list = nullptr;
    service_factory_single_t<dog, plant> factory(service_factory_in_list{list});
    service_ptr out;
    EXPECT_DEATH(factory.instance_create(out), "TLYN_BugCheck: forced cast failure");
}

TEST(ServiceFactory, MakesANewCountedObjectEachTime) {
    service_factory_base* list = nullptr;
    service_factory_t<bird, animal_v2> factory(service_factory_in_list{list});
    service_ptr a, b;
    factory.instance_create(a);
    factory.instance_create(b);
    EXPECT_NE(a, b);
    // The only reference is out's: one add_ref makes two.
    EXPECT_EQ(a->add_ref(), 2);
    a->release();
}

TEST_F(registry_fixture, UnknownClassIsNotFound) {
    service_factory_t<dog> dogs(service_factory_in_list{list});
    service_factory_t<mandrake, plant> plants(service_factory_in_list{list});
    use_core();

    EXPECT_EQ(g_core_api->find_service_class(unregistered_guid), nullptr);
    try {
        service_ptr out;
        std_api_get(out, unregistered_guid);
        FAIL() << "no exception";
    } catch (const exception_service_not_found& e) {
        EXPECT_STREQ(e.what(), "Service not found");
    }
    service_ptr_t<animal> kept = new service_impl_t<bird>();
    service_ptr out = static_cast<service_base*>(kept.get_ptr());
    EXPECT_FALSE(std_api_try_get(out, unregistered_guid));
    EXPECT_EQ(out.get_ptr(), static_cast<service_base*>(kept.get_ptr()));
}

TEST_F(registry_fixture, TwoFactoriesOfASingleClassAreDuplicated) {
    service_factory_single_t<dog> one(service_factory_in_list{list});
    service_factory_single_t<bird, animal> two(service_factory_in_list{list});
    use_core();

    try {
        std_api_get<animal>();
        FAIL() << "no exception";
    } catch (const exception_service_duplicated& e) {
        EXPECT_STREQ(e.what(), "Service duplicated");
    }
    service_ptr_t<animal> out;
    EXPECT_FALSE(std_api_try_get(out));
    EXPECT_TRUE(out.is_empty());
}

TEST_F(registry_fixture, LookupFailuresAreNotInputOutputErrors) {
    use_core();
    bool caught_as_io = false;
    try {
        std_api_get<animal>();
    } catch (const tamberlyne_io::exception_io&) {
        caught_as_io = true;
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(caught_as_io);
}

TEST_F(registry_fixture, ExactlyOneServiceIsFound) {
    service_factory_single_t<dog> dogs(service_factory_in_list{list});
    service_factory_single_t<mandrake, plant> plants(service_factory_in_list{list});
    use_core();

    EXPECT_EQ(std_api_get<animal>()->legs(), 4);
    service_ptr_t<plant> p;
    ASSERT_TRUE(std_api_try_get(p));
    EXPECT_EQ(p->leaves(), 7);
    EXPECT_EQ(service_get_checked<plant>()->leaves(), 7);
}

TEST_F(registry_fixture, WithoutCoreNothingIsRegistered) {
    service_factory_single_t<dog> dogs(service_factory_in_list{list});
    g_core_api = nullptr;
    EXPECT_THROW(std_api_get<animal>(), exception_service_not_found);
    service_enum_t<animal> all;
    EXPECT_EQ(all.count(), 0u);
}

TEST_F(registry_fixture, GetCheckedWithoutServiceIsTheFatalCheck) {
    use_core();
    EXPECT_DEATH(service_get_checked<animal>(), "");
}

TEST_F(registry_fixture, EnumerationWalksEveryServiceOfTheClass) {
    service_factory_t<dog> a(service_factory_in_list{list});
    service_factory_t<bird, animal> b(service_factory_in_list{list});
    service_factory_t<mandrake, plant> other(service_factory_in_list{list});
    use_core();

    service_enum_t<animal> all;
    EXPECT_EQ(all.count(), 2u);
    int legs = 0, seen = 0;
    service_ptr_t<animal> item;
    while (all.next(item)) {
        legs += item->legs();
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(legs, 6);
}

TEST_F(registry_fixture, EnumerationOfAServiceThatCannotBeCreatedIsTheFatalCheck) {
    service_factory_t<dog> a(service_factory_in_list{list});
    use_core();
    m_api->refuse_create = true;
    service_enum_t<animal> all;
    service_ptr_t<animal> item;
    EXPECT_DEATH(all.next(item), "");
}

class refusing_check : public quit_check {
public:
    bool may_quit() override { return false; }
};
class agreeing_check : public quit_check {
public:
    bool may_quit() override { return true; }
};

TEST_F(registry_fixture, QuitIsAllowedUnlessAChecksRefuses) {
    use_core();
    EXPECT_TRUE(quit_check::g_can_quit());

    service_factory_t<agreeing_check> yes(service_factory_in_list{list});
    use_core();
    EXPECT_TRUE(quit_check::g_can_quit());

    service_factory_t<refusing_check> no(service_factory_in_list{list});
    use_core();
    EXPECT_FALSE(quit_check::g_can_quit());
}

TEST_F(registry_fixture, EnsureMainThreadOnTheMainThreadReturns) {
    use_core();
    core_api::ensure_main_thread();
    g_core_api = nullptr; // before the core is known every thread passes
    std::thread([] { core_api::ensure_main_thread(); }).join();
    SUCCEED();
}

TEST_F(registry_fixture, EnsureMainThreadElsewhereIsTheFatalCheck) {
    use_core();
    m_api->main_thread = false;
    EXPECT_DEATH(core_api::ensure_main_thread(), "TLYN_BugCheck: core_api::ensure_main_thread");
}

TEST_F(registry_fixture, FactsBeforeTheCoreIsKnownAreThoseOfAStartingProgram) {
    g_core_api = nullptr;
    EXPECT_TRUE(core_api::is_main_thread());
    EXPECT_TRUE(core_api::is_initializing());
    EXPECT_FALSE(core_api::is_shutting_down());
    EXPECT_STREQ(core_api::get_profile_path(), "");
    use_core();
    EXPECT_STREQ(core_api::get_profile_path(), "/profile");
}

} // namespace
