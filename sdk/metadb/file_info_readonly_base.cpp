/*
 * Turns every editing call into a refusal: each override ignores its arguments and goes straight
 * to verboten, which hands the text stored at construction to the fatal check.
 */
#include "sdk/metadb/file_info_readonly_base.h"

#include "sdk/service/exceptions.h"

// Const, so that the const reading methods of a derived record can refuse through it too. Control
// must not come back from the check, since no caller has anything after this call.
void file_info_readonly_base::verboten() const {
    tlyn_bug_check(TLYN_BugCheck_message(m_refusal));
}

void file_info_readonly_base::set_duration(double) {
    verboten();
}
void file_info_readonly_base::store_replaygain(const replaygain_record&) {
    verboten();
}
// Needs no return statement despite its result type, because verboten is declared [[noreturn]].
std::size_t file_info_readonly_base::replace_meta_field(const char*, std::size_t, const char*, std::size_t) {
    verboten();
}
void file_info_readonly_base::insert_meta_value(std::size_t, std::size_t, const char*, std::size_t) {
    verboten();
}
void file_info_readonly_base::remove_meta_fields(const zcl::bit_array&) {
    verboten();
}
void file_info_readonly_base::reorder_meta_fields(const std::size_t*) {
    verboten();
}
std::size_t file_info_readonly_base::remove_meta_values(std::size_t, const zcl::bit_array&) {
    verboten();
}
void file_info_readonly_base::change_meta_value(std::size_t, std::size_t, const char*, std::size_t) {
    verboten();
}
std::size_t file_info_readonly_base::replace_info_field(const char*, std::size_t, const char*, std::size_t) {
    verboten();
}
void file_info_readonly_base::remove_info_fields(const zcl::bit_array&) {
    verboten();
}
std::size_t file_info_readonly_base::append_meta_field(const char*, std::size_t, const char*, std::size_t) {
    verboten();
}
std::size_t file_info_readonly_base::append_info_field(const char*, std::size_t, const char*, std::size_t) {
    verboten();
}
