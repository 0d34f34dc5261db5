// The built-in filters in the plug-in's table of classes, under the class
// IDs of the slots they fill: the members' "system" source creates them
// from here.
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/input/graph/filters/ass_subtitle_filter.h"
#include "plugins/video/input/graph/filters/ff_decoder_filter.h"
#include "plugins/video/input/graph/filters/ff_splitter_filter.h"

namespace graph::filters {

namespace {

// Enters four filter classes in the table through constants built when the program or library is
// loaded. Factory wraps a plain creating function: it ignores the class ID asked for, turns a null
// filter into E_OUTOFMEMORY and hands the rest out as IUnknown. The version texts are passed as
// functions, not called here.
extbin::BuiltinFactory Factory(ComPtr<IBaseFilter> (*make)()) {
    return [make](const CLSID&, ComPtr<IUnknown>& out) -> HRESULT {
        ComPtr<IBaseFilter> filter = make();
        if (!filter) return E_OUTOFMEMORY;
        // The new pointer holds a reference of its own, so the filter outlives the local one.
        out = ComPtr<IUnknown>(static_cast<IUnknown*>(filter.Get()));
        return S_OK;
    };
}

// Factory takes functions without arguments, so the splitter's flag is fixed in these two.
ComPtr<IBaseFilter> MakeSplitter() {
    return CreateFfSplitter(false);
}

ComPtr<IBaseFilter> MakeSplitterSource() {
    return CreateFfSplitter(true);
}

const extbin::BuiltinClassRegistration g_splitter{
    {extbin::kLavSplitterClsid, "FFmpeg splitter", ff::LinkedVersionsText, Factory(&MakeSplitter)}};
const extbin::BuiltinClassRegistration g_splitterSource{
    {extbin::kLavSplitterSourceClsid, "FFmpeg splitter", ff::LinkedVersionsText, Factory(&MakeSplitterSource)}};
const extbin::BuiltinClassRegistration g_decoder{
    {extbin::kLavVideoClsid, "FFmpeg video decoder", ff::LinkedVersionsText, Factory(&CreateFfVideoDecoder)}};
const extbin::BuiltinClassRegistration g_subtitles{
    {extbin::kVsfilterClsid, "libass subtitle filter", LibassVersion, Factory(&CreateAssSubtitleFilter)}};

} // namespace

} // namespace graph::filters
