#pragma once
// Exported zar3DAPI functions: the render-state cache and shading stacks, vertex formats and
// format names, texture search and the texture manager, the primitive manager, and the render
// API's lifecycle, per-frame work, draws from system memory and device-loss handling.
//
// Results are 0 on success, 0x80004005 on failure, device results passed through.
// Texture and primitive handles are opaque: the addresses of the records behind them.
#include "qz/platform/win32.h"

// ---------------------------------------------------------------------------------------
// Render-state cache

enum ZAR3DAPI_BLENDMODE : ULONG {
    ZAR3DAPI_BLEND_ADD = 1,          // ONE, ONE
    ZAR3DAPI_BLEND_SRCCOLOR = 2,     // SRCCOLOR, INVSRCCOLOR
    ZAR3DAPI_BLEND_ALPHA = 3,        // SRCALPHA, INVSRCALPHA
    ZAR3DAPI_BLEND_ALPHAADD = 4,     // SRCALPHA, ONE
    ZAR3DAPI_BLEND_DESTCOLORADD = 5, // DESTCOLOR, ONE
    ZAR3DAPI_BLEND_OPAQUE = 6,       // ONE, ZERO
    ZAR3DAPI_BLEND_MODULATE = 7,     // DESTCOLOR, ZERO
    ZAR3DAPI_BLEND_SCREEN = 8,       // ONE, INVSRCCOLOR
};

// Raw setters and getters. With the memorizer on, redundant writes never reach the device
// and reads are answered from the cache. Texture-stage type 12 is an alias for U and V
// addressing together. `matrix` points at a D3DMATRIX.
QZ_API LONG zar3DAPI_SetRenderState(ULONG state, ULONG value);
QZ_API LONG zar3DAPI_GetRenderState(ULONG state, ULONG* value);
QZ_API LONG zar3DAPI_SetTextureStageState(ULONG stage, ULONG type, ULONG value);
QZ_API LONG zar3DAPI_GetTextureStageState(ULONG stage, ULONG type, ULONG* value);
// deviceTexture: an IDirect3DBaseTexture8* or null.
QZ_API LONG zar3DAPI_SetTextureIndirect(ULONG stage, void* deviceTexture);
QZ_API LONG zar3DAPI_SetTransform(ULONG type, void* matrix);
QZ_API LONG zar3DAPI_GetTransform(ULONG type, void* matrix);

// State stack: 8 cache snapshots with the memorizer on, 10 device state blocks with it off.
QZ_API LONG zar3DAPI_PushStates();
QZ_API LONG zar3DAPI_PopStates();

// Texture-combiner settings; each stage has a stack of 15.
QZ_API LONG zar3DAPI_SetupShading(ULONG stage, ULONG colorArg1, ULONG colorArg2, ULONG colorOp,
                                  ULONG alphaArg1, ULONG alphaArg2, ULONG alphaOp);
QZ_API LONG zar3DAPI_SetColorOp(ULONG stage, ULONG op);
QZ_API LONG zar3DAPI_SetAlphaOp(ULONG stage, ULONG op);
QZ_API LONG zar3DAPI_PushShading(ULONG stage);
QZ_API LONG zar3DAPI_PopShading(ULONG stage);

// Convenience operations: they return 0 whatever the device answers.
QZ_API LONG zar3DAPI_SetupBlending(ULONG src, ULONG dest);
QZ_API LONG zar3DAPI_SetupBlending(ZAR3DAPI_BLENDMODE mode);
QZ_API LONG zar3DAPI_GetBlending(ULONG* src, ULONG* dest);
QZ_API LONG zar3DAPI_SetupAlphaFunc(int enable, ULONG func, ULONG ref);
QZ_API LONG zar3DAPI_SetLightingEnabled(int enable);
QZ_API LONG zar3DAPI_GetLightingEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetAlphaBlendEnabled(int enable);
QZ_API LONG zar3DAPI_GetAlphaBlendEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetCullMode(ULONG mode);
QZ_API LONG zar3DAPI_GetCullMode(ULONG* mode);
QZ_API LONG zar3DAPI_SetZEnabled(int enable);
QZ_API LONG zar3DAPI_GetZEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetZFunc(int enable, ULONG func);
QZ_API LONG zar3DAPI_SetZWriteEnabled(int enable);
QZ_API LONG zar3DAPI_GetZWriteEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetNormalizeNormalsEnabled(int enable);
QZ_API LONG zar3DAPI_GetNormalizeNormalsEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetSpecularEnabled(int enable);
QZ_API LONG zar3DAPI_GetSpecularEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetFillMode(ULONG mode);
QZ_API LONG zar3DAPI_GetFillMode(ULONG* mode);
QZ_API LONG zar3DAPI_SetClippingEnabled(int enable);
QZ_API LONG zar3DAPI_GetClippingEnabled(int* enabled);
QZ_API LONG zar3DAPI_SetTexAddress(ULONG stage, ULONG u, ULONG v);
QZ_API LONG zar3DAPI_SetTexAddress(ULONG stage, ULONG uv);
QZ_API LONG zar3DAPI_GetTexAddress(ULONG stage, ULONG* u, ULONG* v);
QZ_API LONG zar3DAPI_SetTexFiltering(ULONG stage, ULONG min, ULONG mag, ULONG mip);
QZ_API LONG zar3DAPI_SetTexTransform(ULONG stage, ULONG texCoordIndex, ULONG flags);

// Viewport (never cached): clamped to the window, at least 10 x 10.
QZ_API LONG zar3DAPI_SetViewport(ULONG x, ULONG y, ULONG width, ULONG height);
QZ_API LONG zar3DAPI_SetViewportDepth(float minZ, float maxZ);
QZ_API LONG zar3DAPI_GetViewport(ULONG* x, ULONG* y, ULONG* width, ULONG* height);
QZ_API LONG zar3DAPI_GetViewportDepth(float* minZ, float* maxZ);

// Puts the whole fixed-function pipeline into a known state.
QZ_API void zar3DAPI_ResetEveryfuck();

// ---------------------------------------------------------------------------------------
// Vertex formats and pixel-format names

// Bytes per vertex of an FVF code; 0 for 0.
QZ_API ULONG zar3DAPI_VertexSize(ULONG fvf);
// text must hold at least 10 characters. A format without a name gives "unknown".
QZ_API LONG zar3DAPI_FormatToString(ULONG format, char* text);
// Null or "" gives D3DFMT_UNKNOWN; names are compared without regard to case.
QZ_API LONG zar3DAPI_StringToFormat(const char* text, ULONG* format);
QZ_API int zar3DAPI_GetColorDepth(ULONG format);
QZ_API int zar3DAPI_GetZDepth(ULONG format);
QZ_API int zar3DAPI_GetStencilDepth(ULONG format);

// ---------------------------------------------------------------------------------------
// Texture search path and file lookup (folders in the kernel's drive form, ending in "\")

QZ_API LONG zar3DAPI_AddTexturePath(const char* path);
// Adds, like zar3DAPI_AddTexturePath: the list only grows.
QZ_API LONG zar3DAPI_SetTexturePath(const char* path);
// buffer must hold the whole list.
QZ_API LONG zar3DAPI_GetTexturePath(char* buffer);
// found: at least 256 bytes; receives the full lower-case path.
QZ_API LONG zar3DAPI_FindTextureFile(const char* name, char* found);

// ---------------------------------------------------------------------------------------
// Texture manager

// Creation flags of the file textures.
#define TEXFLAG_FULLSIZE 1    // ignore the texture-size level
#define TEXFLAG_KEEPFORMAT 2  // ignore the force-16-bit and force-compressed settings
#define TEXFLAG_MIRROR 4      // shrink with mirrored edges

// A format name of null or "" asks for the file's own format (file textures take a default
// from the extension). Files and resources are shared: the same request returns the same
// handle with its reference count raised.
QZ_API LONG zar3DAPI_CreateTextureFromFile(const char* file, const char* format, void** texture, int mipmaps,
                                           ULONG flags);
QZ_API LONG zar3DAPI_CreateCubeTextureFromFile(const char* file, const char* format, void** texture,
                                               int mipmaps, ULONG flags);
QZ_API LONG zar3DAPI_CreateBumpTextureFromFile(const char* file, void** texture, int mipmaps);
// name and type: a text, or an integer identifier (65535 or less) cast to a pointer.
QZ_API LONG zar3DAPI_CreateTextureFromResource(HINSTANCE module, const char* name, const char* type,
                                               const char* format, void** texture, int mipmaps);
// A "manual" texture: never shared; data (may be null) is in dataFormat with the given pitch.
QZ_API LONG zar3DAPI_CreateTextureFromMemory(ULONG width, ULONG height, const char* format, int exact,
                                             void** texture, int mipmaps, const char* dataFormat, void* data,
                                             LONG pitch);
QZ_API LONG zar3DAPI_CreateNormalizationCubemap(ULONG size, void** texture);
// Not provided: always 0x80004005.
QZ_API LONG zar3DAPI_CreateCubeTextureFromFiles(const char* posX, const char* negX, const char* posY,
                                                const char* negY, const char* posZ, const char* negZ,
                                                const char* format, void** texture, int mipmaps);

QZ_API LONG zar3DAPI_SetTexture(ULONG stage, void* texture);
QZ_API LONG zar3DAPI_GetTexture(ULONG stage, void** texture);
// The IDirect3DBaseTexture8* of an enabled, live texture; null otherwise.
QZ_API void* zar3DAPI_GetTextureInterface(void* texture);
QZ_API LONG zar3DAPI_EnableTexture(void* texture, int enable);
QZ_API LONG zar3DAPI_AddTextureRef(void* texture);
// Drops one reference and clears the caller's handle; the last reference destroys it.
QZ_API LONG zar3DAPI_DestroyTexture(void** texture);
// Level 0 of 2D textures only.
QZ_API LONG zar3DAPI_LockTexture(void* texture, void** bits, LONG* pitch, ULONG reserved);
QZ_API LONG zar3DAPI_UnlockTexture(void* texture, ULONG reserved);
QZ_API LONG zar3DAPI_PreLoadTexture(void* texture);
QZ_API LONG zar3DAPI_GetTextureSize(void* texture, ULONG* width, ULONG* height);
QZ_API LONG zar3DAPI_GetTextureNumLODs(void* texture, ULONG* count);
QZ_API LONG zar3DAPI_GetTextureLOD(void* texture, ULONG* lod);
QZ_API LONG zar3DAPI_SetTextureLOD(void* texture, ULONG lod);
// The new file is read at the texture's next rebuild.
QZ_API LONG zar3DAPI_ChangeTextureFile(void* texture, const char* file);
// The first texture whose path contains the text (any case); null when none.
QZ_API void* zar3DAPI_FindTextureByFile(const char* file);

QZ_API LONG zar3DAPI_InvalidateTextures();
QZ_API LONG zar3DAPI_RestoreTextures();
QZ_API LONG zar3DAPI_RecreateTextures();
QZ_API void zar3DAPI_SetRestoringProgress(float percent);
QZ_API void (*zar3DAPI_GetRestoringRoutine())(int);

// Texture settings: size level (1 = full size, 2 = half...), force 16-bit, force DXT3.
QZ_API int zar3DAPI_GetTextureSize();
QZ_API int zar3DAPI_GetForce16bit();
QZ_API int zar3DAPI_GetForceCompressed();
// 1 when the device can sample DXT1.
QZ_API int zar3DAPI_CompressedTextures();

// ---------------------------------------------------------------------------------------
// Texture processing (2D textures; the texture remembers colour adjustment and mip fading and
// repeats them whenever it is rebuilt)

// format: a format name ("r5g6b5", "DXT1", ...). Refused for cube textures and for exact
// manual textures; the device must grant the format as it is.
QZ_API LONG zar3DAPI_ChangeTextureFormat(void* texture, const char* format);
// Brightness adds brightness x 255; contrast (-1..1) steepens the line through 128; gamma
// (-1..1) bends the curve. All three 0 leave the texels as they are. Adjusting again with
// the same values does nothing; other values apply on top until the next rebuild.
QZ_API LONG zar3DAPI_AdjustColors(void* texture, float brightness, float contrast, float gamma);
// The same table on bytes 0, 1 and 2 of `count` texels `stride` bytes apart.
QZ_API LONG zar3DAPI_AdjustColors(void* pixels, ULONG stride, ULONG count, float brightness, float contrast,
                                  float gamma);
// Fades the mip levels toward mult x the average colour, level L by (L / (levels - 1))^pow.
// bias > 0 first shifts the texels so that their average grey is bias and fades toward that
// grey; bias < 0 leaves level 0 untouched. red, green, blue (may be null) receive the target
// colour. A texture of one level fails and gets a mip chain at its next rebuild.
QZ_API LONG zar3DAPI_FadeMipMaps(void* texture, float mult, float pow, unsigned char* red,
                                 unsigned char* green, unsigned char* blue, int bias);

// ---------------------------------------------------------------------------------------
// Primitive manager

#define ZAR3DAPI_PRIM_NOCLIP 0x01     // no clipping for its draws
#define ZAR3DAPI_PRIM_DYNAMICVB 0x02  // dynamic vertex buffer, locks discard
#define ZAR3DAPI_PRIM_DYNAMICIB 0x04  // dynamic index buffer
#define ZAR3DAPI_PRIM_SHARED 0x08     // join the container of the same name
#define ZAR3DAPI_PRIM_NOCOPY 0x10     // keep the caller's arrays (alive until destroyed)
#define ZAR3DAPI_PRIM_REBASE 0x20     // indices stored relative to the container

// `dataSize` is used only for a raw primitive (fvf 0). The handle is null when the
// primitive cannot be placed; the result is still 0.
QZ_API LONG zar3DAPI_CreatePrimitive(const char* name, ULONG primitiveType, ULONG fvf, void* vertices,
                                     ULONG vertexCount, ULONG dataSize, ULONG flags, void** primitive);
QZ_API LONG zar3DAPI_CreateIndexedPrimitive(const char* name, ULONG primitiveType, ULONG fvf, void* vertices,
                                            ULONG vertexCount, ULONG dataSize, unsigned short* indices,
                                            ULONG indexCount, ULONG indexDataSize, ULONG flags,
                                            void** primitive);
QZ_API LONG zar3DAPI_DestroyPrimitive(void** primitive);
QZ_API ULONG zar3DAPI_GetCreationFlags(void* primitive);

QZ_API LONG zar3DAPI_DrawPrimitive(void* primitive);
// primitiveType and fvf 0: the primitive's own; flags bit 0: validate an indexed primitive
// as non-indexed.
QZ_API LONG zar3DAPI_DrawPrimitiveEx(void* primitive, ULONG startVertex, ULONG vertexCount, ULONG startIndex,
                                     ULONG indexCount, ULONG primitiveType, ULONG fvf, ULONG flags);

// System-memory copy (size, stride may be null).
QZ_API LONG zar3DAPI_GetPrimitiveVertexBuffer(void* primitive, void** data, ULONG* size, ULONG* stride);
// The container's IDirect3DVertexBuffer8*.
QZ_API void* zar3DAPI_GetPrimitiveVertexBuffer(void* primitive, ULONG* fvf, ULONG* stride);
QZ_API LONG zar3DAPI_GetPrimitiveIndexBuffer(void* primitive, void** data, LONG* baseOffset, ULONG* size,
                                             ULONG* indexSize);
// The container's IDirect3DIndexBuffer8*.
QZ_API void* zar3DAPI_GetPrimitiveIndexBuffer(void* primitive);
QZ_API LONG zar3DAPI_UpdatePrimitiveVertexBuffer(void* primitive, ULONG startVertex, ULONG vertexCount, ULONG fvf);
QZ_API LONG zar3DAPI_UpdatePrimitiveIndexBuffer(void* primitive, ULONG startIndex, ULONG indexCount);
// Offsets and sizes in bytes of the whole container buffer.
QZ_API LONG zar3DAPI_LockPrimitiveVertexBuffer(void* primitive, ULONG offset, ULONG size, void** data);
QZ_API LONG zar3DAPI_LockPrimitiveIndexBuffer(void* primitive, ULONG offset, ULONG size, void** data);
QZ_API LONG zar3DAPI_UnlockPrimitiveVertexBuffer(void* primitive);
QZ_API LONG zar3DAPI_UnlockPrimitiveIndexBuffer(void* primitive);
QZ_API LONG zar3DAPI_PreLoadPrimitive(void* primitive);

// Primitives created while a queue is open are packed by format when the outermost queue
// closes; the name must match the innermost open queue.
QZ_API LONG zar3DAPI_OpenPrimitiveQueue(const char* name);
QZ_API LONG zar3DAPI_ClosePrimitiveQueue(const char* name);

// A batch draws runs of adjacent primitives with one call each.
QZ_API LONG zar3DAPI_LoadBatch(void** primitives, ULONG count);
QZ_API LONG zar3DAPI_DrawBatch();
QZ_API LONG zar3DAPI_UpdateBatch();

QZ_API LONG zar3DAPI_InvalidatePrimitives();
QZ_API LONG zar3DAPI_RestorePrimitives();

// ---------------------------------------------------------------------------------------
// Lifecycle, frame, draws from system memory, device loss

enum USERRES_ACTION : ULONG {
    USERRES_INVALIDATE = 1,  // release device objects
    USERRES_RESTORE = 2,     // create them again
};
typedef void (*ZAR3DAPI_USERRES_CALLBACK)(USERRES_ACTION action, void* data);

QZ_API LONG zar3DAPI_Initialize();
QZ_API LONG zar3DAPI_Finalize();
QZ_API LONG zar3DAPI_RegisterCommands();
QZ_API LONG zar3DAPI_Render();
// IDirect3D8* and IDirect3DDevice8* of the kernel's framework.
QZ_API void* zar3DAPI_GetD3D();
QZ_API void* zar3DAPI_GetDevice();
QZ_API int zar3DAPI_IsReady();
QZ_API void zar3DAPI_SetNonBufferedRendering(int enable);
QZ_API int zar3DAPI_GetNonBufferedRendering();

QZ_API LONG zar3DAPI_DrawPrimitive(ULONG primitiveType, ULONG fvf, void* vertices, ULONG vertexCount);
// vertices points at the vertex of index baseIndex; indices must lie in
// [baseIndex, baseIndex + vertexCount). The caller's index array is unchanged afterwards.
QZ_API LONG zar3DAPI_DrawIndexedPrimitive(ULONG primitiveType, ULONG fvf, void* vertices, ULONG vertexCount,
                                          unsigned short* indices, ULONG indexCount, unsigned short baseIndex);

// lod -1: the texture's own; time <= 0: until deselected; null deselects.
QZ_API LONG zar3DAPI_ShowTexture(void* texture, int lod, int time);

// Saves the visible client area as data folder + name + ".bmp" (a name ending in ".png": that
// file, as PNG) and prints the name; 0x80004005 when the picture cannot be taken or written,
// or the path is longer than 255 characters (nothing is written then).
QZ_API LONG zar3DAPI_MakeShot(const char* name);

QZ_API void* zar3DAPI_CreateUserResource(ZAR3DAPI_USERRES_CALLBACK callback, void* data);
QZ_API void zar3DAPI_DestroyUserResource(void* handle);
QZ_API LONG zar3DAPI_Invalidate(int saveState);
QZ_API LONG zar3DAPI_Restore(int restoreState);

// ---------------------------------------------------------------------------------------
// Lights and material: always read from and written to the device, never cached

// One light is edited at a time: Begin opens slot `index` with fresh defaults (`fresh`
// non-zero: a white point light at the origin) or with the device's light (the defaults when
// the device has none), the setters change the open record (0x80004005 when none is open),
// End writes it and enables or disables it. Colours are ARGB; the diffuse red, green and blue
// of LightColors are multiplied by `scale`.
QZ_API LONG zar3DAPI_BeginLight(ULONG index, int fresh);
QZ_API LONG zar3DAPI_LightType(ULONG type);
QZ_API LONG zar3DAPI_LightColors(ULONG diffuse, ULONG specular, ULONG ambient, float scale);
QZ_API LONG zar3DAPI_LightDiffuse(float r, float g, float b, float a);
QZ_API LONG zar3DAPI_LightSpecular(float r, float g, float b, float a);
QZ_API LONG zar3DAPI_LightAmbient(float r, float g, float b, float a);
// position and direction: three floats each; a null pointer keeps that field.
QZ_API LONG zar3DAPI_LightLocation(void* position, void* direction);
QZ_API LONG zar3DAPI_LightRange(float range);
QZ_API LONG zar3DAPI_LightAttenuation(float a0, float a1, float a2);
QZ_API LONG zar3DAPI_LightCone(float theta, float phi, float falloff);
// The light is closed whatever the device answers; SetLight's failure is returned first,
// else LightEnable's.
QZ_API LONG zar3DAPI_EndLight(int enable);
// light: a D3DLIGHT8, set and enabled.
QZ_API LONG zar3DAPI_SetupLight(ULONG index, void* light);
QZ_API LONG zar3DAPI_SetLightEnabled(ULONG index, int enable);
QZ_API LONG zar3DAPI_GetLightEnabled(ULONG index, int* enabled);
// material: a D3DMATERIAL8.
QZ_API LONG zar3DAPI_SetMaterial(void* material);
QZ_API LONG zar3DAPI_GetMaterial(void* material);

// ---------------------------------------------------------------------------------------
// Visibility against the camera's view volume, in view space: objects are transformed by
// `matrix` (a D3DMATRIX) or, when it is null, by the current view transform.

// Results of the sphere and box tests.
#define ZAR3DAPI_INVISIBLE 0
#define ZAR3DAPI_VISIBLE 1       // touches or crosses the volume
#define ZAR3DAPI_INSIDE 3        // visible and entirely inside

// Exact: the distance from the centre (three floats) to the nearest point of the volume.
QZ_API ULONG zar3DAPI_ComputeSphereVisibility(void* centre, float radius, void* matrix);
// `count` spheres, centres packed as three floats each; one result each. 0x80004005 for a
// null array when count is not 0.
QZ_API LONG zar3DAPI_ComputeSphereVisibility(void* centres, float* radii, ULONG count, ULONG* results,
                                             void* matrix);
// 1 strictly inside all six planes; a point on a plane is outside.
QZ_API int zar3DAPI_ComputePointVisibility(void* point, void* matrix);

// Boxes are tested by separating axes (the volume's planes, the box's faces and the cross
// products of their edges), so a box is reported invisible only when it truly misses the
// volume; touching counts as visible. Results as for spheres.
//
// boxMin, boxMax: three floats each, the opposite corners of a box aligned with the axes of
// the space `matrix` maps from.
QZ_API ULONG zar3DAPI_ComputeAABBVisibility(void* boxMin, void* boxMax, void* matrix);
// centre and halfExtents: three floats each; axes: nine floats, the box's three unit axes in
// the space `matrix` maps from (null: that space's own axes).
QZ_API ULONG zar3DAPI_ComputeOBBVisibility(void* centre, void* halfExtents, void* axes, void* matrix);
// An integer box (corners of three ints each, as grids and cell maps give them) against the
// current view: 1 visible, 0 not; `inside`, when given, receives 1 for a box entirely inside.
QZ_API int zar3DAPI_TestBoxVisibility(int* const boxMin, int* const boxMax, int* inside);

// The camera's half angles of view in radians.
QZ_API void zar3DAPI_GetFOV(float* horizontal, float* vertical);

// ---------------------------------------------------------------------------------------
// Gamma ramp

// As Direct3D's D3DGAMMARAMP: for each input level a 16-bit intensity whose high byte is the
// 8-bit output level.
typedef struct _ZAR3DAPI_GAMMARAMP {
    WORD red[256];
    WORD green[256];
    WORD blue[256];
} ZAR3DAPI_GAMMARAMP;

// The device's ramp; 0x80004005 without a device or a ramp.
QZ_API LONG zar3DAPI_GetGammaRamp(ZAR3DAPI_GAMMARAMP* ramp);
// Writes the device's ramp only; the adjustments are left as they are.
QZ_API LONG zar3DAPI_SetGammaRamp(ZAR3DAPI_GAMMARAMP* ramp);
// Rebuilds the ramp from the adjustments and sends it.
QZ_API LONG zar3DAPI_RefreshGamma();
