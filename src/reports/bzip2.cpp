/*
 * Drives libbzip2 between a source and a sink with two fixed buffers. A Pump refills the input
 * when the library has used it up and hands the output on when it is full, while the two public
 * functions decide which library call comes next. A source that returns 0 has no more data; one
 * that returns none breaks off the work, which ended() shows after has_input() has asked.
 */
#include "reports/bzip2.h"

#include <memory>
#include <new>
#include <string>

#include <bzlib.h>

#include "base/errors.h"

namespace wayhouse::reports {
namespace {

constexpr std::size_t read_chunk_size = 32760;
constexpr std::size_t compressed_chunk_size = 16376;
constexpr std::size_t decompressed_chunk_size = std::size_t{256} << 10;

/// The library's state and the buffers on either side of it.
class Pump {
 public:
  Pump(const ByteSource& read, const ByteSink& write, std::size_t output_size)
      : read_(read), write_(write), input_(read_chunk_size, '\0'), output_(output_size, '\0') {
    flush();
  }

  bz_stream* stream() { return &stream_; }

  /// Reads more if the library has taken all the input. Returns whether it has any.
  bool has_input() {
    // A count of 0 is not remembered, so the source may be asked again after its end and must go
    // on returning 0.
    if (stream_.avail_in == 0 && !ended_) {
      const auto count = read_(input_);
      ended_ = !count;
      stream_.next_in = input_.data();
      stream_.avail_in = static_cast<unsigned>(count.value_or(0));
    }
    return stream_.avail_in > 0;
  }

  /// Whether the source has ended the work.
  bool ended() const { return ended_; }

  bool output_full() const { return stream_.avail_out == 0; }

  void flush() {
    // The first call, from the constructor, finds next_out null and only sets the buffer up. Later
    // ones skip the sink when nothing was produced.
    if (stream_.next_out != nullptr && stream_.next_out != output_.data()) write_({output_.data(), stream_.next_out});
    stream_.next_out = output_.data();
    stream_.avail_out = static_cast<unsigned>(output_.size());
  }

 private:
  const ByteSource& read_;
  const ByteSink& write_;
  std::string input_;
  std::string output_;
  // Zeroed, because null allocator fields make the library use malloc and free. It also remembers
  // this address, so a Pump must not move while a stream is open.
  bz_stream stream_{};
  bool ended_ = false;
};

/// Ends the library's work on a stream that was set up with this result.
auto own_stream(int setup_result, bz_stream* stream, int (*end)(bz_stream*)) {
  if (setup_result != BZ_OK) throw std::bad_alloc();
  return std::unique_ptr<bz_stream, int (*)(bz_stream*)>(stream, end);
}

bool decompress_one_stream(Pump& pump) {
  const auto stream = own_stream(BZ2_bzDecompressInit(pump.stream(), 0, 0), pump.stream(), BZ2_bzDecompressEnd);
  for (;;) {
    const bool had_input = pump.has_input();
    if (pump.ended()) return false;
    const int result = BZ2_bzDecompress(stream.get());
    if (result == BZ_STREAM_END) return true;
    if (result != BZ_OK) throw base::UserError("the compressed file is not valid bzip2");
    // Without input but with a full buffer, the library may still hold output, so the loop goes
    // on. With room left, it can only be waiting for bytes that will not come.
    if (!had_input && !pump.output_full()) throw base::UserError("the compressed file is cut short");
    if (pump.output_full()) pump.flush();
  }
}

}  // namespace

bool bzip2_compress(const ByteSource& read, const ByteSink& write) {
  constexpr int block_size = 9;
  constexpr int work_factor = 30;
  Pump pump(read, write, compressed_chunk_size);
  const auto stream =
      own_stream(BZ2_bzCompressInit(pump.stream(), block_size, 0, work_factor), pump.stream(), BZ2_bzCompressEnd);
  for (int result = BZ_RUN_OK; result != BZ_STREAM_END;) {
    // Once finishing has begun, the result is no longer BZ_RUN_OK and the source is left alone,
    // since the library accepts no new input from then on. An empty source goes straight to
    // BZ_FINISH and still gives a valid stream.
    const bool more = result == BZ_RUN_OK && pump.has_input();
    if (pump.ended()) return false;
    result = BZ2_bzCompress(stream.get(), more ? BZ_RUN : BZ_FINISH);
    if (result < 0) throw base::InternalError("bzip2 refused to compress");
    if (pump.output_full()) pump.flush();
  }
  pump.flush();
  return true;
}

bool bzip2_decompress(const ByteSource& read, const ByteSink& write) {
  Pump pump(read, write, decompressed_chunk_size);
  do {
    if (!decompress_one_stream(pump)) return false;
  } while (pump.has_input());
  pump.flush();
  return true;
}

}  // namespace wayhouse::reports
