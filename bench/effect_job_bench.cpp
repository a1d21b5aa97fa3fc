// One effect on a picture the way the program runs it, from the snapshot the
// job takes of the frame to the result put into the frame with its undo
// step, and the peak memory of the whole process on the way.
//
//   effect_job_bench PICTURE smooth|sinewave
//
// prints "<effect> picture <MB> peak <MB> above-read <MB>": the picture's
// bytes, the process's peak resident size, and how far the effect raised it
// above the peak once the picture was read (all in MiB).
#include "effects/effect_rows.h"
#include "pictures/history.h"
#include "pictures/jobs.h"
#include "pictures/picture.h"
#include "pictures/workers.h"
#include "resources/commands.h"

#include "read_picture.h"

#include <vlqim.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/resource.h>

using namespace vendrel;

namespace {

double peakMiB() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: effect_job_bench PICTURE smooth|sinewave\n");
        return 1;
    }
    const int command = std::strcmp(argv[2], "smooth") == 0 ? cmd::Smooth : cmd::Sinewave;
    const effects::EffectRow *row = effects::effectRow(command);
    qim_init();
    auto bitmap = read24BitPicture(argv[1]);
    if (!bitmap || !row) {
        std::fprintf(stderr, "effect_job_bench: cannot read %s as a 24-bit picture\n", argv[1]);
        return 2;
    }
    const double pictureMiB = double(bitmap->byteCount()) / (1 << 20);
    const double startMiB = peakMiB();
    PictureList pictures;
    Picture picture(1);
    picture.setFormat(bitmap->width(), bitmap->height(), 24);
    picture.frames().insert(1, std::move(bitmap));
    pictures.append(&picture);
    History history;
    history.attach(picture);
    history.nameNextStep(QString::fromUtf8(row->stepName));

    // What the program's effect command, effects thread and main thread do.
    EffectJob job;
    job.pictureId = picture.id();
    job.frameId = picture.frames().current()->id;
    job.command = command;
    job.snapshot = picture.currentBitmap()->clone();
    job.effect = row->apply;
    EffectResult result;
    result.pictureId = job.pictureId;
    result.frameId = job.frameId;
    result.command = job.command;
    if (job.effect(*job.snapshot)) result.pixels = std::move(job.snapshot);
    const bool applied = applyEffectResult(pictures, result);
    result.pixels.reset();

    const double peak = peakMiB();
    std::printf("%s picture %.1f peak %.1f above-read %.1f\n", argv[2], pictureMiB, peak, peak - startMiB);
    const bool undoable = history.canUndo();
    history.detach(picture);
    pictures.remove(&picture);
    qim_deinit();
    return applied && undoable ? 0 : 3;
}
