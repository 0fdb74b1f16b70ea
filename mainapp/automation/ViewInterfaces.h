/*
 * Declares the abstract interfaces through which an automation client reaches frames and views,
 * with their identifiers and the view kinds it is told. A frame hands out a list of views, and a
 * view leads back to its frame. The tree, 2-D and 3-D interfaces extend IView with navigation that
 * suits their content. Identifier, base and schema name are static members, so they can be read
 * from the type without an object.
 */
#pragma once
// The frame and view interfaces of the automation object model, as COM-layer
// interfaces; names, members and DISPIDs are those of the type library
// (TypeLibrary.cpp).

#include "Interfaces.h"

namespace Automation {

inline constexpr zycom::Guid IID_IFrame = zycom::Guid::literal("{7086248B-40F0-471B-B26C-17BFAD191988}");
inline constexpr zycom::Guid IID_IView = zycom::Guid::literal("{2C20A72B-645B-431E-8806-72E36F170F82}");
inline constexpr zycom::Guid IID_IViewTree = zycom::Guid::literal("{7F34B500-DEBE-4CE0-9DA7-033A6014993F}");
inline constexpr zycom::Guid IID_IView2d = zycom::Guid::literal("{A69E4FB4-AA60-42C3-8D02-4631FA7132C9}");
inline constexpr zycom::Guid IID_IView3d = zycom::Guid::literal("{A9D33D44-311E-4304-B891-0F2CC53331AA}");
inline constexpr zycom::Guid IID_IFrameList = zycom::Guid::literal("{DF79CAAB-1885-44B0-816B-69B2F11123AE}");
inline constexpr zycom::Guid IID_IFrameEnumerator = zycom::Guid::literal("{9BA8470A-A6D0-431A-B7FD-AF42CBE97BD9}");
inline constexpr zycom::Guid IID_IViewList = zycom::Guid::literal("{9A73F056-EB2B-4AF8-9693-92FDBFEB3873}");
inline constexpr zycom::Guid IID_IViewEnumerator = zycom::Guid::literal("{FC063DF3-0BF2-4AF2-947A-C815FE18F0D5}");

// The kinds of view a client is told (the framework's viewer types for
// trees, 2-D and 3-D views; every other kind is Unknown).
enum ViewerType : std::int32_t { Unknown = -1, Tree = 1, View2d = 2, View3d = 3 };

// IFrame hands out an IViewList before that type is defined; a pointer needs only the declaration.
struct IView;
struct IViewList;

// The pure virtuals take vtable slots in the order written, after those of IWindow. Inserting or
// moving one shifts the slots behind it, here and in derived interfaces.
struct IFrame : IWindow
{
    static constexpr const zycom::IID &iid = IID_IFrame;
    using Base = IWindow;
    static constexpr const char *schemaName = "IFrame";
    virtual HRESULT get_Views(IViewList **list) = 0;
    virtual HRESULT get_ObjectPath(BSTR *path) = 0;
    virtual HRESULT LocateObject(BSTR path) = 0;
};

struct IView : IWindow
{
    static constexpr const zycom::IID &iid = IID_IView;
    using Base = IWindow;
    static constexpr const char *schemaName = "IView";
    virtual HRESULT get_Frame(IFrame **frame) = 0;
    virtual HRESULT get_ViewerType(ViewerType *type) = 0;
    virtual HRESULT get_ObjectPath(BSTR *path) = 0;
    virtual HRESULT LocateObject(BSTR path) = 0;
    // Any nonzero bWait counts as true, not just VARIANT_TRUE.
    virtual HRESULT ExecuteContextMenuCommand(BSTR path, BSTR menupath, VARIANT_BOOL bWait) = 0;
    virtual HRESULT ScreenshotContextMenu(BSTR path, BSTR menupath, IScreenshot **screenshooter) = 0;
};

struct IViewTree : IView
{
    // Hides the iid inherited from IView. Without this line IViewTree::iid would still compile,
    // but name IView's identifier; schemaName behaves the same way.
    static constexpr const zycom::IID &iid = IID_IViewTree;
    using Base = IView;
    static constexpr const char *schemaName = "IViewTree";
    virtual HRESULT LookAt(BSTR path) = 0;
    // bChildren reaches the direct children only, whereas in ExpandItem it reaches the whole
    // subtree.
    virtual HRESULT CollapseItem(BSTR path, VARIANT_BOOL bChildren) = 0;
    virtual HRESULT ExpandItem(BSTR path, VARIANT_BOOL bChildren) = 0;
};

struct IView2d : IView
{
    static constexpr const zycom::IID &iid = IID_IView2d;
    using Base = IView;
    static constexpr const char *schemaName = "IView2d";
    // Zero-based cell positions, both ends inside the picture. Each "from" must be strictly below
    // its "to", so a single column or row is refused.
    virtual HRESULT LookAt(std::int32_t colFrom, std::int32_t rowFrom, std::int32_t colTo, std::int32_t rowTo) = 0;
};

struct IView3d : IView
{
    static constexpr const zycom::IID &iid = IID_IView3d;
    using Base = IView;
    static constexpr const char *schemaName = "IView3d";
    // The first three values are the camera's position, the last three the point it looks at, not
    // a direction.
    virtual HRESULT LookAt(double camX, double camY, double camZ, double objX, double objY, double objZ) = 0;
    // Takes a viewpoint's name or, when no name matches, its zero-based index written as a decimal
    // number.
    virtual HRESULT ActivateViewpoint(BSTR viewpoint) = 0;
};

struct IFrameEnumerator : IEnumeratorOf<IFrame>
{
    static constexpr const zycom::IID &iid = IID_IFrameEnumerator;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IFrameEnumerator";
};

struct IFrameList : IListOf<IFrame, IFrameEnumerator>
{
    static constexpr const zycom::IID &iid = IID_IFrameList;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IFrameList";
};

struct IViewEnumerator : IEnumeratorOf<IView>
{
    static constexpr const zycom::IID &iid = IID_IViewEnumerator;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IViewEnumerator";
};

struct IViewList : IListOf<IView, IViewEnumerator>
{
    static constexpr const zycom::IID &iid = IID_IViewList;
    using Base = IDispatch;
    static constexpr const char *schemaName = "IViewList";
};

} // namespace Automation
