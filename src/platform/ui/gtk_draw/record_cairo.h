/* Paints the window layer's drawing record (zui_get_draw_record) with cairo, for a front end
 * that shows the windows the layer paints itself.
 *
 * Coordinates are the record's, in the window's client pixels, in the cairo context's user
 * space: the caller translates to the window's place and sets any scale.  Only what lies inside
 * the context's clip is worked on, so a huge coordinate costs nothing and reaches no pixel
 * outside.
 *
 *   - FILL: the rect in the op's colour; an empty or inverted rect paints nothing.
 *   - TEXT: the UTF-16 text at (rect.left, rect.top) in the op's colour, over the background
 *     colour filling the rect when bk_mode is OPAQUE.  The op's font gives face, weight and
 *     italic; its size is chosen so that a line is the rect's height, and a text wider than the
 *     rect is narrowed to it, so that what the layer laid out by its own metrics fits.  A face
 *     that is not installed is replaced by "DejaVu Sans", or "DejaVu Sans Mono" for a
 *     fixed-pitch face, so that the same record gives the same pixels on every machine with
 *     those fonts.  Nothing is drawn outside the rect.
 *   - LINE: a one-pixel black line from (rect.left, rect.top) to (rect.right, rect.bottom),
 *     the last point left out, on whole pixels.
 *   - ICON: the system icon (error, question, warning, information, application) as a simple
 *     shape scaled to the rect; a module's icon as its image nearest the rect's width, scaled
 *     to the rect; another icon paints nothing.
 * Ops of other kinds are passed over.  The context's state (source, clip, matrix, path) is as
 * it was on return. */
#pragma once

#include "platform/ui/draw.h"

#include <cairo.h>

ZORVA_BEGIN_DECLS

/* Paints `count` ops in order: the ops of a known kind there were, or -1 (nothing painted) for
 * no context, a context in an error state, a negative count, or no ops with a count above 0;
 * -1 too when memory ran out on the way (what was painted stays). */
int zgtk_render_record(cairo_t* cr, const ZuiDrawOp* ops, int count) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
