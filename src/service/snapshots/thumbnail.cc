/*
 * Makes a reduced JPEG of a stored image on demand and keeps it for later requests.
 * EnsureThumbnail checks the name, returns early when the target exists, and otherwise reads the
 * source, passes it through ScaledJPEG and publishes the result by a rename. ScaledJPEG relies on
 * Run, which moves one scanline at a time from libjpeg's decoder to its encoder, with both codecs
 * and their buffers held in a Codec. Fatal libjpeg errors arrive as jumps and leave as a Status.
 */
#include "service/snapshots/thumbnail.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "platform/files.h"
#include "service/image_store/image_store.h"
#include "tavlib/common/utils/uuid.h"

namespace service::snapshots {

namespace {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '.';
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the call that started the work, with the message kept.
struct ErrorManager {
  // Must stay the first member: ExitByJump casts libjpeg's pointer to it back to the whole
  // ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ExitByJump(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Drops warnings and trace messages, so data that libjpeg can recover from still gives an image
// and nothing is printed.
void Quiet(j_common_ptr, int) {}

// The largest reduction of 1/2, 1/4, 1/8 that keeps kThumbnailMinWidth.
unsigned Denominator(unsigned width) {
  // Width 1000 tries 500 and 250, then stops because 125 is below 160, so the result is 4. Width
  // 300 stays at 1, as 150 is already too narrow.
  unsigned d = 1;
  while (d < 8 && width / (d * 2) >= static_cast<unsigned>(kThumbnailMinWidth)) d *= 2;
  return d;
}

// The work between the jumps holds only C objects and raw buffers, so that a
// jump out of it skips no destructor; everything it allocates is released below.
struct Codec {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  ErrorManager in_err{};
  ErrorManager out_err{};
  // Set only after the create call has returned, so the destructor does not destroy a codec whose
  // creation jumped out.
  bool in_made = false;
  bool out_made = false;
  unsigned char* row = nullptr;
  unsigned char* encoded = nullptr;
  unsigned long encoded_size = 0;
  ~Codec() {
    if (in_made) jpeg_destroy_decompress(&in);
    if (out_made) jpeg_destroy_compress(&out);
    std::free(row);
    std::free(encoded);
  }
};

// 0 on success; otherwise the codec's message tells why.
int Run(Codec* k, const unsigned char* bytes, unsigned long size) {
  k->in.err = jpeg_std_error(&k->in_err.base);
  k->in_err.base.error_exit = ExitByJump;
  k->in_err.base.emit_message = Quiet;
  k->out.err = jpeg_std_error(&k->out_err.base);
  k->out_err.base.error_exit = ExitByJump;
  k->out_err.base.emit_message = Quiet;
  // Both jump targets are set before the first codec is created, and in Run itself, because a jump
  // may only land in a function that is still active. The codes 1 and 2 tell ScaledJPEG which
  // side's message to read.
  if (setjmp(k->in_err.jump)) return 1;
  if (setjmp(k->out_err.jump)) return 2;
  jpeg_create_decompress(&k->in);
  k->in_made = true;
  jpeg_create_compress(&k->out);
  k->out_made = true;

  // The source is read in place, not copied, so `bytes` must stay alive until Run returns.
  jpeg_mem_src(&k->in, bytes, size);
  jpeg_read_header(&k->in, TRUE);
  // The header alone gives the size, so this stops before decoding begins: 8000 x 6000 is
  // 48,000,000 and passes, 10000 x 6000 is 60,000,000 and returns 4.
  if (static_cast<unsigned long long>(k->in.image_width) * k->in.image_height > kThumbnailMaxPixels) return 4;
  // The decoding settings belong between jpeg_read_header, which resets them to defaults, and
  // jpeg_start_decompress, which fixes them.
  k->in.scale_num = 1;
  k->in.scale_denom = Denominator(k->in.image_width);
  k->in.out_color_space = k->in.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  k->in.dct_method = JDCT_IFAST;
  k->in.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&k->in);

  // The null buffer makes libjpeg allocate the output and grow it as needed; pointer and size are
  // final only after jpeg_finish_compress.
  jpeg_mem_dest(&k->out, &k->encoded, &k->encoded_size);
  // The scaled dimensions are read after jpeg_start_decompress, which has settled them;
  // image_width of the input would still be the full width.
  k->out.image_width = k->in.output_width;
  k->out.image_height = k->in.output_height;
  k->out.input_components = k->in.output_components;
  k->out.in_color_space = k->in.out_color_space;
  // Needs in_color_space to be set already, and resets the quality tables, so jpeg_set_quality has
  // to follow it.
  jpeg_set_defaults(&k->out);
  jpeg_set_quality(&k->out, kThumbnailQuality, TRUE);
  jpeg_start_compress(&k->out, TRUE);

  const size_t stride = static_cast<size_t>(k->in.output_width) * k->in.output_components;
  k->row = static_cast<unsigned char*>(std::malloc(stride));
  if (k->row == nullptr) return 3;
  while (k->in.output_scanline < k->in.output_height) {
    JSAMPROW rows[1] = {k->row};
    jpeg_read_scanlines(&k->in, rows, 1);
    jpeg_write_scanlines(&k->out, rows, 1);
  }
  jpeg_finish_compress(&k->out);
  jpeg_finish_decompress(&k->in);
  return 0;
}

}  // namespace

// Trailing separators go first, or the folder would land inside the image folder: "/data/images/"
// gives "/data/images.thumbs". A lone "/" is kept.
std::string ThumbnailFolder(const std::string& image_path) {
  std::string base = image_path;
  while (base.size() > 1 && IsSeparator(base.back())) base.pop_back();
  return base + ".thumbs";
}

std::string ThumbnailPath(const std::string& image_path, std::string_view rel) {
  return ThumbnailFolder(image_path) + std::string(rel);
}

// "/day/a.jpeg" passes. "/../a.jpeg" fails on the folder's leading dot, "//a.jpeg" on the empty
// folder, and "/d/e/a.jpeg" because '/' is not a name byte. Endings are compared by case, so
// ".JPG" fails.
bool IsThumbnailName(std::string_view rel) {
  if (rel.size() < 2 || rel.front() != '/') return false;
  const size_t slash = rel.find('/', 1);
  if (slash == std::string_view::npos || slash == 1) return false;
  const std::string_view folder = rel.substr(1, slash - 1);
  const std::string_view name = rel.substr(slash + 1);
  const std::string stored_ending = "." + std::string(image_store::kImageExt);
  if (name.empty() || name.front() == '.' || !(EndsWith(name, stored_ending) || EndsWith(name, ".jpg"))) return false;
  if (folder.front() == '.') return false;
  for (char c : folder) {
    if (!IsNameByte(c)) return false;
  }
  for (char c : name) {
    if (!IsNameByte(c)) return false;
  }
  return true;
}

Result<std::string> ScaledJPEG(std::string_view jpeg) {
  Codec k;
  const int failed = Run(&k, reinterpret_cast<const unsigned char*>(jpeg.data()),
                         static_cast<unsigned long>(jpeg.size()));
  if (failed == 1) return Status::Error(std::string("decode: ") + k.in_err.message);
  if (failed == 2) return Status::Error(std::string("encode: ") + k.out_err.message);
  if (failed == 4) return Status::Error("decode: image too large for a thumbnail");
  if (failed != 0) return Status::Error("out of memory");
  // Copies the bytes out before the Codec's destructor frees them.
  return std::string(reinterpret_cast<const char*>(k.encoded), k.encoded_size);
}

Status EnsureThumbnail(const std::string& image_path, std::string_view rel) {
  if (image_path.empty() || !IsThumbnailName(rel)) return Status::Error("not an image name");
  const std::string target = ThumbnailPath(image_path, rel);
  // Existence alone decides: the source is neither compared nor required to be there still.
  if (platform::IsFileExist(target)) return Status::OK();
  const std::string source = image_path + std::string(rel);
  auto size = platform::FileSize(source);
  if (!size.ok()) return size.status();
  // Tested before reading, so an oversized file is not loaded; exactly 8,388,608 bytes still
  // passes.
  if (*size > kThumbnailMaxSourceBytes) return Status::Error("image too large for a thumbnail");
  auto bytes = platform::ReadWholeFile(source);
  if (!bytes.ok()) return bytes.status();
  auto small = ScaledJPEG(*bytes);
  if (!small.ok()) return small.status();

  const std::string folder = ThumbnailFolder(image_path);
  // For "/day/a.jpeg" the search from position 1 finds the second slash, so "/day" is appended.
  // The parent folder is made before it.
  const std::string day = folder + std::string(rel.substr(0, rel.find('/', 1)));
  if (Status s = platform::MakeFolder(folder); !s.ok()) return s;
  if (Status s = platform::MakeFolder(day); !s.ok()) return s;
  // Written under a name of its own, then renamed: a reader never sees half a
  // file, and two requests making the same thumbnail both end with a whole one.
  auto uid = tavlib::common::utils::NewUUIDv4();
  if (!uid.ok()) return uid.status();
  // Lies in the target's own folder, so the rename does not cross file systems; the ".part" ending
  // keeps IsThumbnailName from accepting it.
  const std::string temp = target + "." + *uid + ".part";
  std::string error;
  if (platform::CreateFileExclusive(temp, *small, &error, platform::Durability::kBatch) !=
      platform::CreateOutcome::kWritten) {
    return Status::Error(error.empty() ? "write " + temp : error);
  }
  Status renamed = platform::RenameFile(temp, target);
  // The removal's result is ignored so that the caller gets the rename's failure.
  if (!renamed.ok()) (void)platform::RemoveFile(temp);
  return renamed;
}

}  // namespace service::snapshots
