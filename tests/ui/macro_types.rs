// run
// edition: 2024
// Field types from a macro's `$t:ty` reach the derive wrapped in invisible
// groups and play their roles as if written out: a `$t` that is `T` gets
// its inferred bound, a `$t` that is `Option<E>` is an optional source and
// converts from `E`, a generic source gets `Error + 'static`. Visibility,
// attributes and names come through `$v:vis`, `$m:meta` and `$i:ident`.
#![deny(warnings)]

use std::error::Error as _;
use std::fmt;

macro_rules! items {
    ($g:ty, $e:ty, $opt:ty, $gopt:ty, $v:vis, $m:meta, $src:meta, $name:ident) => {
        #[derive(Debug, morvane::Error)]
        #[error("generic {0}")]
        $v struct Generic<T>($v $g);

        #[derive(Debug, morvane::Error)]
        #[error("generic source")]
        $v struct GenericSource<E> {
            #[source]
            $v cause: $e,
        }

        #[derive(Debug, morvane::Error)]
        #[$m]
        $v struct $name {
            #[$src]
            $v cause: $opt,
        }

        #[derive(Debug, morvane::Error)]
        #[error("optional generic")]
        $v struct OptionalGeneric<E> {
            $v source: $gopt,
        }

        #[derive(Debug, morvane::Error)]
        #[error("from")]
        $v struct FromOptional(#[from] $v $opt);

        #[derive(Debug, morvane::Error)]
        #[error(transparent)]
        $v struct Transparent<T>($g);
    };
}

items!(T, E, Option<fmt::Error>, Option<E>, pub, error("optional {cause:?}"), source, Optional);

fn main() {
    assert_eq!(Generic(5).to_string(), "generic 5");
    assert!(GenericSource { cause: fmt::Error }.source().is_some());
    let set = Optional { cause: Some(fmt::Error) };
    assert_eq!(set.to_string(), "optional Some(Error)");
    assert!(set.source().is_some());
    assert!(Optional { cause: None }.source().is_none());
    assert!(OptionalGeneric::<fmt::Error> { source: None }.source().is_none());
    assert!(OptionalGeneric { source: Some(fmt::Error) }.source().is_some());
    let converted = FromOptional::from(fmt::Error);
    assert!(converted.0.is_some() && converted.source().is_some());
    assert_eq!(Transparent(fmt::Error).to_string(), fmt::Error.to_string());
}
