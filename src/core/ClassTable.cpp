/*
 * Pairs class ids with factory objects in one constant array that is handed out by pointer. The
 * pointer carries no length, so the null pair in the last row is what tells a reader where to
 * stop. The factories and the array have static storage, so callers never free them.
 */
#include "core/ClassTable.h"

#include "OxCoreLib.h"
#include "config/ConfigueFileManager.h"
#include "core/OxCore.h"
#include "i18n/I18NReader.h"
#include "msgbus/MsgBus.h"
#include "storage/StringClassStorage.h"
#include "xparam/XParam.h"
#include "xparam/XParamEnum.h"

namespace oxcore {
namespace {

// A new class needs a factory here and a row ahead of the null pair; the rows take these objects'
// addresses.
comkit::ClassFactory g_readerFactory(&comkit::CreatorFor<CI18NReader>);
comkit::ClassFactory g_oxCoreFactory(&comkit::CreatorFor<COxCore>);
comkit::ClassFactory g_msgBusFactory(&comkit::CreatorFor<CMsgBus>);
comkit::ClassFactory g_xparamFactory(&comkit::CreatorFor<CXParam>);
comkit::ClassFactory g_xparamEnumFactory(&comkit::CreatorFor<CXParamEnum>);
comkit::ClassFactory g_configManagerFactory(&comkit::CreatorFor<CConfigueFileManager>);
comkit::ClassFactory g_stringStorageFactory(&comkit::CreatorFor<CStringClassStorage>);

// Each class joins the table as its implementation lands.
const comkit::ClassEntry g_classes[] = {
    {&CLSID_I18NReader, &g_readerFactory},
    {&CLSID_OxCore, &g_oxCoreFactory},
    {&CLSID_MsgBus, &g_msgBusFactory},
    {&CLSID_XParam, &g_xparamFactory},
    {&CLSID_XParamEnum, &g_xparamEnumFactory},
    {&CLSID_ConfigueFileManager, &g_configManagerFactory},
    {&CLSID_StringClassStorage, &g_stringStorageFactory},
    {nullptr, nullptr},
};

}  // namespace

const comkit::ClassEntry* ClassTable() { return g_classes; }

}  // namespace oxcore
