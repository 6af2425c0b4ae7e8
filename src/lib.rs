//! morvane: `#[derive(Error)]` for error structs and enums.
//!
//! ```
//! #[derive(Debug, morvane::Error)]
//! pub enum LoadError {
//!     #[error("cannot read {path}")]
//!     Read { path: String },
//!     #[error("bad header")]
//!     Header,
//! }
//! ```
//!
//! The derive writes implementations of `core::error::Error`,
//! `core::fmt::Display` and `From`; the code it generates names the helper
//! items of the hidden module `__private17`, and nothing else of this crate.
//!
//! Without the default `std` feature the crate is `no_std`; only backtrace
//! support needs `std`.

#![no_std]
#![cfg_attr(morvane_provide, feature(error_generic_member_access))]

#[cfg(any(feature = "std", test))]
extern crate std;

pub use morvane_derive::Error;

/// Items named by generated code. Not a public interface: the module name
/// changes whenever its contents change incompatibly.
#[doc(hidden)]
pub mod __private17 {
    use core::fmt::{self, Display, Pointer};
    use core::panic::UnwindSafe;

    pub use core::error::Error;

    #[cfg(feature = "std")]
    pub use std::backtrace::Backtrace;

    // Each helper trait is sealed by its own marker, so that no user type can
    // implement them and the blanket impls below can never clash.
    mod sealed {
        pub trait DynError {}
        pub trait Display {}
        #[cfg(morvane_provide)]
        pub trait Provide {}
    }

    /// A source value as `&dyn Error`, whether the field holds a concrete
    /// error type or a boxed trait object.
    ///
    /// Generic over the object's lifetime: the transparent forms bound a
    /// generic field by `Error` alone, without `'static`.
    pub trait AsDynError<'a>: sealed::DynError {
        fn as_dyn_error(&self) -> &(dyn Error + 'a);
    }

    impl<T: Error> sealed::DynError for T {}
    impl<'a, T: Error + 'a> AsDynError<'a> for T {
        #[inline]
        fn as_dyn_error(&self) -> &(dyn Error + 'a) {
            self
        }
    }

    // `Box<dyn Error + …>` is not itself an `Error`; method calls on it deref
    // to the object, which these impls cover.
    macro_rules! impl_as_dyn_error_for_objects {
        ($($object:ty),* $(,)?) => {$(
            impl<'a> sealed::DynError for $object {}
            impl<'a> AsDynError<'a> for $object {
                #[inline]
                fn as_dyn_error(&self) -> &(dyn Error + 'a) {
                    self
                }
            }
        )*};
    }
    impl_as_dyn_error_for_objects!(
        dyn Error + 'a,
        dyn Error + Send + 'a,
        dyn Error + Send + Sync + 'a,
        dyn Error + Send + Sync + UnwindSafe + 'a,
    );

    /// Lets a source error serve a request made of the error that wraps it.
    #[cfg(morvane_provide)]
    pub trait MorvaneProvide: sealed::Provide {
        fn morvane_provide<'a>(&'a self, request: &mut core::error::Request<'a>);
    }

    #[cfg(morvane_provide)]
    impl<E: Error + ?Sized> sealed::Provide for E {}
    #[cfg(morvane_provide)]
    impl<E: Error + ?Sized> MorvaneProvide for E {
        #[inline]
        fn morvane_provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
            Error::provide(self, request);
        }
    }

    /// The value a message placeholder formats: the field itself when it
    /// implements `Display`, `.display()` of a `Path` or `PathBuf`.
    ///
    /// Generated code calls `binding.as_display()` on a binding of type
    /// `&Field`. The blanket impl is over references, so method lookup meets
    /// the concrete `Path`/`PathBuf` impls first (at the by-value step on
    /// `&Path`) and the blanket one otherwise (after auto-ref); the two sets
    /// cannot overlap since `Path` is not a reference.
    pub trait AsDisplay<'a>: sealed::Display {
        type Target: Display;
        fn as_display(&'a self) -> Self::Target;
    }

    impl<T: Display + ?Sized> sealed::Display for &T {}
    impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
        type Target = &'a T;
        #[inline]
        fn as_display(&'a self) -> &'a T {
            self
        }
    }

    #[cfg(feature = "std")]
    impl sealed::Display for std::path::Path {}
    #[cfg(feature = "std")]
    impl<'a> AsDisplay<'a> for std::path::Path {
        type Target = std::path::Display<'a>;
        #[inline]
        fn as_display(&'a self) -> Self::Target {
            self.display()
        }
    }

    #[cfg(feature = "std")]
    impl sealed::Display for std::path::PathBuf {}
    #[cfg(feature = "std")]
    impl<'a> AsDisplay<'a> for std::path::PathBuf {
        type Target = std::path::Display<'a>;
        #[inline]
        fn as_display(&'a self) -> Self::Target {
            self.display()
        }
    }

    /// A field formatted with `{field:p}`. The wrapped reference is the
    /// binding of the field, so formatting looks through it and prints the
    /// field's own pointer value, not the binding's address.
    pub struct Var<'a, T: ?Sized>(pub &'a T);

    impl<T: Pointer + ?Sized> Pointer for Var<'_, T> {
        #[inline]
        fn fmt(&self, formatter: &mut fmt::Formatter) -> fmt::Result {
            Pointer::fmt(self.0, formatter)
        }
    }
}

#[cfg(test)]
mod tests {
    use super::__private17::{AsDisplay, AsDynError, Error, Var};
    use core::fmt;
    use std::boxed::Box;
    use std::format;
    use std::string::{String, ToString};

    #[derive(Debug)]
    struct Leaf;
    impl fmt::Display for Leaf {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("leaf")
        }
    }
    impl Error for Leaf {}

    #[derive(Debug)]
    struct Wrapper(Leaf);
    impl fmt::Display for Wrapper {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("wrapper")
        }
    }
    impl Error for Wrapper {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            Some(self.0.as_dyn_error())
        }
    }

    // Mirrors generated `Display` bodies over a generic field: the binding
    // is `&T` and the inferred bound is `T: Display`.
    fn display_binding<T: fmt::Display + ?Sized>(binding: &T) -> String {
        format!("{}", binding.as_display())
    }

    #[test]
    fn as_display_of_display_types_is_their_display() {
        let owned = String::from("owned");
        let borrowed: &str = "borrowed";
        let number = 42u32;
        assert_eq!(format!("{}", (&owned).as_display()), "owned");
        assert_eq!(format!("{}", (&borrowed).as_display()), "borrowed");
        assert_eq!(format!("{}", (&&borrowed).as_display()), "borrowed");
        assert_eq!(format!("{:>5}", (&number).as_display()), "   42");
        assert_eq!(display_binding::<str>("unsized"), "unsized");
        assert_eq!(format!("{}", (&Leaf).as_display()), "leaf");
    }

    #[test]
    fn as_display_of_paths_uses_display_method() {
        let buf = std::path::PathBuf::from("dir/file.txt");
        let path: &std::path::Path = &buf;
        // Bindings of `PathBuf`, `&Path` and `&&Path` fields.
        let buf_binding = &buf;
        assert_eq!(format!("{}", buf_binding.as_display()), "dir/file.txt");
        assert_eq!(format!("{}", path.as_display()), "dir/file.txt");
        let ref_binding: &&std::path::Path = &path;
        assert_eq!(format!("{}", ref_binding.as_display()), "dir/file.txt");
        let ref_ref_binding: &&&std::path::Path = &ref_binding;
        assert_eq!(format!("{}", ref_ref_binding.as_display()), "dir/file.txt");
    }

    #[test]
    fn var_prints_the_fields_pointer_not_the_bindings() {
        let value = 7u8;
        let reference: &u8 = &value;
        let raw: *const u8 = &value;
        let boxed = Box::new(9u16);
        let binding_ref = &reference;
        assert_eq!(format!("{:p}", Var(binding_ref)), format!("{:p}", reference));
        assert_ne!(format!("{:p}", Var(binding_ref)), format!("{:p}", binding_ref));
        assert_eq!(format!("{:p}", Var(&raw)), format!("{:p}", raw));
        assert_eq!(format!("{:p}", Var(&boxed)), format!("{:p}", boxed));
        assert_eq!(format!("{:#p}", Var(&raw)), format!("{:#p}", raw));
    }

    #[test]
    fn as_dyn_error_of_concrete_and_boxed_sources() {
        let concrete = Wrapper(Leaf);
        assert_eq!(concrete.as_dyn_error().to_string(), "wrapper");
        let source = concrete.as_dyn_error().source().map(|s| s.to_string());
        assert_eq!(source.as_deref(), Some("leaf"));

        let send_sync: Box<dyn Error + Send + Sync> = Box::new(Wrapper(Leaf));
        let send: Box<dyn Error + Send> = Box::new(Leaf);
        let plain: Box<dyn Error> = Box::new(Leaf);
        let unwind: Box<dyn Error + Send + Sync + core::panic::UnwindSafe> = Box::new(Leaf);
        assert_eq!(send_sync.as_dyn_error().to_string(), "wrapper");
        assert!(send_sync.as_dyn_error().source().is_some());
        assert_eq!(send.as_dyn_error().to_string(), "leaf");
        assert_eq!(plain.as_dyn_error().to_string(), "leaf");
        assert_eq!(unwind.as_dyn_error().to_string(), "leaf");

        // Through `.as_ref()?` on an optional source, as generated code does.
        fn first(source: &Option<Box<dyn Error + Send + Sync>>) -> Option<&(dyn Error + 'static)> {
            Some(source.as_ref()?.as_dyn_error())
        }
        assert!(first(&None).is_none());
        assert_eq!(first(&Some(Box::new(Leaf))).map(|e| e.to_string()).as_deref(), Some("leaf"));
    }

    // The transparent forms, bounded by `Error` alone.
    #[derive(Debug)]
    struct Transparent<T>(T);
    impl<T: fmt::Display> fmt::Display for Transparent<T> {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            self.0.fmt(f)
        }
    }
    impl<T: Error> Error for Transparent<T> {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            Error::source(self.0.as_dyn_error())
        }
    }
    #[derive(Debug)]
    enum Either<T> {
        Left(T),
        Right(Leaf),
    }
    impl<T> fmt::Display for Either<T> {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("either")
        }
    }
    impl<T: Error> Error for Either<T> {
        fn source(&self) -> Option<&(dyn Error + 'static)> {
            match self {
                Either::Left(transparent) => Error::source(transparent.as_dyn_error()),
                Either::Right(source) => Some(source.as_dyn_error()),
            }
        }
    }

    #[test]
    fn transparent_forms_forward_source() {
        let wrapped = Transparent(Wrapper(Leaf));
        assert_eq!(wrapped.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
        assert!(Transparent(Leaf).source().is_none());
        let left: Either<Wrapper> = Either::Left(Wrapper(Leaf));
        assert_eq!(left.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
        let right: Either<Wrapper> = Either::Right(Leaf);
        assert_eq!(right.source().map(|s| s.to_string()).as_deref(), Some("leaf"));
    }

    #[test]
    fn as_dyn_error_keeps_a_non_static_lifetime() {
        #[derive(Debug)]
        struct Borrowing<'s>(&'s str);
        impl fmt::Display for Borrowing<'_> {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str(self.0)
            }
        }
        impl Error for Borrowing<'_> {}
        // A transparent wrapper's `Display` over a generic `E: Error`.
        fn forward<'a, E: Error + 'a>(e: &E) -> String {
            e.as_dyn_error().to_string()
        }
        let text = String::from("short-lived");
        assert_eq!(forward(&Borrowing(&text)), "short-lived");
    }

    #[cfg(morvane_provide)]
    #[test]
    fn morvane_provide_forwards_to_the_source() {
        use super::__private17::MorvaneProvide;
        #[derive(Debug)]
        struct Tagged;
        impl fmt::Display for Tagged {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("tagged")
            }
        }
        impl Error for Tagged {
            fn provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
                request.provide_value::<u32>(17);
            }
        }
        #[derive(Debug)]
        struct Outer(Box<dyn Error + Send + Sync>);
        impl fmt::Display for Outer {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("outer")
            }
        }
        impl Error for Outer {
            fn provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
                self.0.morvane_provide(request);
            }
        }
        let outer = Outer(Box::new(Tagged));
        assert_eq!(core::error::request_value::<u32>(&outer), Some(17));
        assert_eq!(core::error::request_value::<u32>(&Tagged), Some(17));
        assert_eq!(core::error::request_value::<u64>(&outer), None);
    }

    // A backtrace field provided under the runtime's name is found by
    // requests for the standard type, as generated `provide` bodies need.
    #[cfg(all(morvane_provide, feature = "std"))]
    #[test]
    fn backtrace_provided_under_the_runtime_name() {
        use super::__private17::Backtrace;
        #[derive(Debug)]
        struct WithTrace {
            backtrace: Backtrace,
        }
        impl fmt::Display for WithTrace {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("with trace")
            }
        }
        impl Error for WithTrace {
            fn provide<'a>(&'a self, request: &mut core::error::Request<'a>) {
                request.provide_ref::<Backtrace>(&self.backtrace);
            }
        }
        let e = WithTrace { backtrace: Backtrace::capture() };
        let got = core::error::request_ref::<std::backtrace::Backtrace>(&e);
        assert!(got.is_some_and(|b| core::ptr::eq(b, &e.backtrace)));
    }
}
