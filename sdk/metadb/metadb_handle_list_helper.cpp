#include "sdk/metadb/metadb_handle_list_helper.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/kv/thread_pool.h"
#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/tamsort.h"

namespace metadb_handle_list_helper {

namespace {

// Answers $rand for one evaluation context; owns its generator.
class rand_hook final : public titleformat_hook {
public:
    bool process_field(titleformat_text_out*, const char*, std::size_t, bool&) override { return false; }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t length,
                          titleformat_hook_function_params* params, bool& found) override {
        if (!zcl::equals_nocase_ascii_counted(name, ::strnlen(name, length), "rand", 4)) return false;
        uint32_t value;
        if (params && params->get_param_count() == 1) {
            const char* text = nullptr;
            std::size_t text_length = 0;
            params->get_param(0, text, text_length);
            const std::string n(text ? text : "", text ? text_length : 0);
            const uint64_t bound = std::strtoull(n.c_str(), nullptr, 10);
            value =
                bound == 0 ? 0 : m_random.below(static_cast<uint32_t>(std::min<uint64_t>(bound, UINT32_MAX)));
        } else {
            value = m_random.below(4294967295u);
        }
        const std::string text = std::to_string(value);
        out->write(titleformat_inputtypes::unknown, text.c_str(), text.size());
        found = true;
        return true;
    }

private:
    tamsort::random_source m_random;
};

class pair_hook final : public titleformat_hook {
public:
    pair_hook(titleformat_hook& first, titleformat_hook& second) : m_first(first), m_second(second) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        if (m_first.process_field(out, name, length, found)) return true;
        found = false;
        return m_second.process_field(out, name, length, found);
    }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t length,
                          titleformat_hook_function_params* params, bool& found) override {
        if (m_first.process_function(out, name, length, params, found)) return true;
        found = false;
        return m_second.process_function(out, name, length, params, found);
    }

private:
    titleformat_hook& m_first;
    titleformat_hook& m_second;
};

struct sort_item {
    std::array<std::u16string, 4> inline_keys;
    std::vector<std::u16string> more_keys;
    uint64_t tie = 0;
    std::u16string& key(std::size_t j) { return j < 4 ? inline_keys[j] : more_keys[j - 4]; }
    const std::u16string& key(std::size_t j) const { return j < 4 ? inline_keys[j] : more_keys[j - 4]; }
};

struct key_context {
    rand_hook builtin;
    zcl::stringLite text;
};

void make_keys(sort_item& item, uint64_t tie, const metadb_handle_ptr& handle, const metadb_v2_rec_t& record,
               const sorter_t* sorters, std::size_t count, key_context& context, metadb_v2& db,
               tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::throw_exception_aborted(abort);
    if (count > 4) item.more_keys.resize(count - 4);
    item.tie = tie;
    for (std::size_t j = 0; j < count; ++j) {
        if (sorters[j].hook) {
            pair_hook both(context.builtin, *sorters[j].hook);
            db.format_title_record(handle, record, &both, context.text, sorters[j].script.get_ptr(), nullptr);
        } else {
            db.format_title_record(handle, record, &context.builtin, context.text,
                                   sorters[j].script.get_ptr(), nullptr);
        }
        item.key(j) = zcl::wstring_from_utf8(context.text.c_str(), context.text.length());
    }
}

class item_sorter final : public zcl::sort_callback {
public:
    item_sorter(std::vector<sort_item>& items, const sorter_t* sorters, std::size_t count)
        : m_items(items), m_sorters(sorters), m_count(count) {}
    int compare(std::size_t i, std::size_t j) override {
        const sort_item& a = m_items[i];
        const sort_item& b = m_items[j];
        for (std::size_t k = 0; k < m_count; ++k) {
            int r = zcl::compare_logical_wide(a.key(k).c_str(), b.key(k).c_str());
            if (r != 0) return (r < 0 ? -1 : 1) * (m_sorters[k].direction < 0 ? -1 : 1);
        }
        return a.tie < b.tie ? -1 : (a.tie > b.tie ? 1 : 0);
    }
    void swap(std::size_t i, std::size_t j) override { std::swap(m_items[i], m_items[j]); }

private:
    std::vector<sort_item>& m_items;
    const sorter_t* m_sorters;
    std::size_t m_count;
};

} // namespace

void sort_by_format_get_order_v3(const metadb_handle_list_t& list, uint64_t* order, const sorter_t* sorters,
                                 std::size_t count, tamberlyne_io::abort_callback& abort) {
    const std::size_t n = list.get_count();
    if (n == 0) return;
    std::vector<sort_item> items(n);
    service_ptr_t<metadb_v2> db = metadb_v2::get();

    bool needs_records = false;
    for (std::size_t j = 0; j < count; ++j)
        needs_records = needs_records || (sorters[j].script.is_valid() && sorters[j].script->needs_info());

    if (needs_records) {
        struct callback final : metadb_query_multi_parallel_callback {
            std::vector<sort_item>& items;
            const metadb_handle_list_t& list;
            const uint64_t* order;
            const sorter_t* sorters;
            std::size_t count;
            metadb_v2& db;
            tamberlyne_io::abort_callback& abort;
            callback(std::vector<sort_item>& i, const metadb_handle_list_t& l, const uint64_t* o,
                     const sorter_t* s, std::size_t c, metadb_v2& d, tamberlyne_io::abort_callback& a)
                : items(i), list(l), order(o), sorters(s), count(c), db(d), abort(a) {}
            void* prepare_context() override {
                auto* context = new key_context();
                return context;
            }
            void on_record(std::size_t index, const metadb_v2_rec_t& record, void* context) override {
                make_keys(items[index], order[index], list[index], record, sorters, count,
                          *static_cast<key_context*>(context), db, abort);
            }
            void release_context(void* context) override { delete static_cast<key_context*>(context); }
        } cb(items, list, order, sorters, count, *db, abort);
        db->queryMultiParallel(list, cb);
    } else {
        std::atomic<std::size_t> next{0};
        const metadb_v2_rec_t empty;
        auto worker = [&] {
            key_context context;
            for (std::size_t i; (i = next.fetch_add(1)) < n;)
                make_keys(items[i], order[i], list[i], empty, sorters, count, context, *db, abort);
        };
        const std::size_t threads = KV::numThreads(KV::cpuPool(), (n + 1999) / 2000);
        if (threads <= 1)
            worker();
        else
            KV::runMulti(KV::cpuPool(), worker, threads, true);
    }
    tamberlyne_io::throw_exception_aborted(abort);

    std::size_t threads = std::min<std::size_t>(n / 4096, std::max(1u, std::thread::hardware_concurrency()));
    if (threads < 2) threads = 1;
    item_sorter sorter(items, sorters, count);
    tamsort::newsort(sorter, n, threads, abort);
    for (std::size_t k = 0; k < n; ++k)
        order[k] = items[k].tie;
}

void sort_by_format_get_order(const metadb_handle_list_t& list, uint64_t* order, titleformat_object* script) {
    for (std::size_t i = 0; i < list.get_count(); ++i)
        order[i] = i;
    sorter_t sorter;
    sorter.script = script;
    sort_by_format_get_order_v3(list, order, &sorter, 1, tamberlyne_io::g_abort_dummy);
}

void sorted_difference(const metadb_handle_list_t& a, const metadb_handle_list_t& b,
                       metadb_handle_list_t& only_a, metadb_handle_list_t& only_b) {
    auto less = [](const metadb_handle_ptr& x, const metadb_handle_ptr& y) {
        return std::less<const void*>()(x.get_ptr(), y.get_ptr());
    };
    only_a.remove_all();
    only_b.remove_all();
    std::size_t i = 0, j = 0;
    const std::size_t m = a.get_count(), p = b.get_count();
    while (i < m || j < p) {
        while (i < m && (j >= p || less(a[i], b[j]))) {
            only_a.add_item(a[i]);
            const void* item = a[i].get_ptr();
            while (i < m && a[i].get_ptr() == item)
                ++i;
        }
        while (j < p && (i >= m || less(b[j], a[i]))) {
            only_b.add_item(b[j]);
            const void* item = b[j].get_ptr();
            while (j < p && b[j].get_ptr() == item)
                ++j;
        }
        while (i < m && j < p && a[i] == b[j]) {
            ++i;
            ++j;
        }
    }
}

} // namespace metadb_handle_list_helper

void metadb_handle_list_sort_by_script(metadb_handle_list_t& list, titleformat_object* script) {
    const std::size_t n = list.get_count();
    std::vector<uint64_t> order(n);
    metadb_handle_list_helper::sort_by_format_get_order(list, order.data(), script);
    std::vector<std::size_t> permutation(order.begin(), order.end());
    list.reorder_partial(0, permutation.data(), n);
}

void metadb_handle_list_sort_by_format(metadb_handle_list_t& list, const char* pattern) {
    service_ptr_t<titleformat_object> script;
    if (!titleformat_compiler::get()->compile(script, pattern) || script.is_empty()) return;
    metadb_handle_list_sort_by_script(list, script.get_ptr());
}

void metadb_handle_list_remove_duplicates(metadb_handle_list_t& list) {
    if (list.get_count() == 0) return;
    std::sort(list.begin(), list.end(), [](const metadb_handle_ptr& x, const metadb_handle_ptr& y) {
        return std::less<const void*>()(x.get_ptr(), y.get_ptr());
    });
    bool repeats = false;
    for (std::size_t i = 1; i < list.get_count() && !repeats; ++i)
        repeats = list[i] == list[i - 1];
    if (!repeats) return;
    zcl::bit_array_bytes keep(list.get_count());
    for (std::size_t i = 0; i < list.get_count(); ++i)
        keep.set(i, i == 0 || !(list[i] == list[i - 1]));
    list.keep_mask(keep);
}
